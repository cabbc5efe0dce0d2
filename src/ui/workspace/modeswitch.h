#pragma once

#include "ui/theme/themepalette.h"
#include "ui/widgets/widthclass.h"
#include "ui/workspace/workspacemode.h"

#include <QFrame>

class QToolButton;

namespace quilltide {

// The two-way switch at the left of the workspace's top bar: "Refine Prompt" (sparkles) and
// "Skill Generator" (puzzle piece), the current mode highlighted. Narrow windows show only the
// icons.
class ModeSwitch final : public QFrame {
    Q_OBJECT
public:
    explicit ModeSwitch(QWidget *parent = nullptr);

    void setPalette(const ThemePalette &palette);
    void setWidthClass(WidthClass widthClass);
    void setMode(WorkspaceMode mode);
    WorkspaceMode mode() const { return m_mode; }

    QToolButton *refineButton() const { return m_refine; }
    QToolButton *generatorButton() const { return m_generator; }

Q_SIGNALS:
    void modeRequested(WorkspaceMode mode);

private:
    void updateLook();

    QToolButton *m_refine;
    QToolButton *m_generator;
    WorkspaceMode m_mode = WorkspaceMode::Refine;
    WidthClass m_widthClass = WidthClass::Wide;
    ThemePalette m_palette;
};

} // namespace quilltide
