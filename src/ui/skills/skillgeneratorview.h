#pragma once

#include "ui/theme/themepalette.h"
#include "ui/widgets/twopaneview.h"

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
    explicit SkillGeneratorView(SkillGenerator &generator, QWidget *parent = nullptr);

    void setPalette(const ThemePalette &palette);
    void setWidthClass(WidthClass widthClass);

    SkillGenerator &generator() const { return m_generator; }
    SkillInputPanel *inputPanel() const { return m_input; }
    SkillOutputPanel *outputPanel() const { return m_output; }
    SkillGenerateButton *generateButton() const { return m_generate; }
    SkillGenerateButton *wideGenerateButton() const { return m_wideGenerate; }
    QSplitter *splitter() const { return m_panes->splitter(); }

private:
    void refresh();
    void generate();

    SkillGenerator &m_generator;
    TwoPaneView *m_panes;
    SkillInputPanel *m_input;
    SkillOutputPanel *m_output;
    SkillGenerateButton *m_generate;
    SkillGenerateButton *m_wideGenerate;
};

} // namespace quilltide
