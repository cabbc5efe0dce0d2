#pragma once

#include "ui/theme/themepalette.h"

#include <QPushButton>

namespace quilltide {

class Spinner;

// The refine button. Round with an arrow on the handle between the panes; in narrow windows a
// full-width button under them with a sparkle and its label. A spinner replaces the symbol
// while the pipeline runs.
class MainActionButton final : public QPushButton {
    Q_OBJECT
public:
    enum class Shape { Round, Wide };

    explicit MainActionButton(Shape shape, QWidget *parent = nullptr);

    void setPalette(const ThemePalette &palette);
    // "Processing...", "Revise Prompt" or "Refine Prompt"; the round button shows it as its
    // tooltip, the wide one as its label.
    void setState(const QString &label, bool busy);
    bool isBusy() const { return m_busy; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void updateLook();

    Shape m_shape;
    Spinner *m_spinner;
    ThemePalette m_palette;
    bool m_busy = false;
};

} // namespace quilltide
