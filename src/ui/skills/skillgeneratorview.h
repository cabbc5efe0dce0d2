#pragma once

#include "ui/theme/themepalette.h"
#include "ui/widgets/widthclass.h"

#include <QWidget>

class QSplitter;

namespace quilltide {

class SkillGenerateButton;
class SkillGenerator;
class SkillInputPanel;
class SkillOutputPanel;

// The skill generator on screen: the input and output panels side by side on a divider, with
// the round generate button on the divider (or a full-width one under the panels in narrow
// windows), bound to one SkillGenerator.
class SkillGeneratorView final : public QWidget {
    Q_OBJECT
public:
    static constexpr double kMinimumPaneShare = 0.3;

    explicit SkillGeneratorView(SkillGenerator &generator, QWidget *parent = nullptr);

    void setPalette(const ThemePalette &palette);
    void setWidthClass(WidthClass widthClass);

    SkillGenerator &generator() const { return m_generator; }
    SkillInputPanel *inputPanel() const { return m_input; }
    SkillOutputPanel *outputPanel() const { return m_output; }
    SkillGenerateButton *generateButton() const { return m_generate; }
    SkillGenerateButton *wideGenerateButton() const { return m_wideGenerate; }
    QSplitter *splitter() const { return m_splitter; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void refresh();
    void generate();
    void placeGenerateButton();
    void enforcePaneMinimum();

    SkillGenerator &m_generator;
    QWidget *m_panesArea;
    QSplitter *m_splitter;
    SkillInputPanel *m_input;
    SkillOutputPanel *m_output;
    SkillGenerateButton *m_generate;
    SkillGenerateButton *m_wideGenerate;
    WidthClass m_widthClass = WidthClass::Wide;
    bool m_splitDone = false;
};

} // namespace quilltide
