/*
 * Joins the input panel, the output panel and two generate buttons to one SkillGenerator. Clicks
 * on either button go to generate(), and the generator's changed signal comes back to refresh(),
 * which sets both buttons from the generator's state.
 */
#include "ui/skills/skillgeneratorview.h"

#include "refine/skills/skillgenerator.h"
#include "ui/skills/skillgeneratebutton.h"
#include "ui/skills/skillinputpanel.h"
#include "ui/skills/skilloutputpanel.h"

#include <QSplitter>
#include <QVBoxLayout>

namespace quilltide {

// m_panes must be initialised first because the other widgets take it or its splitter as parent.
// The splitter inserts children as they are created, so the input panel comes before the output
// panel.
SkillGeneratorView::SkillGeneratorView(SkillGenerator &generator, QWidget *parent)
    : QWidget(parent)
    , m_generator(generator)
    , m_panes(new TwoPaneView(this))
    , m_input(new SkillInputPanel(generator, m_panes->splitter()))
    , m_output(new SkillOutputPanel(generator, m_panes->splitter()))
    , m_generate(new SkillGenerateButton(SkillGenerateButton::Shape::Round, m_panes))
    , m_wideGenerate(new SkillGenerateButton(SkillGenerateButton::Shape::Wide, m_panes)) {
    setObjectName(QStringLiteral("skillGeneratorView"));
    m_panes->setActions(m_generate, m_wideGenerate);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_panes, 1);

    connect(m_generate, &QPushButton::clicked, this, &SkillGeneratorView::generate);
    connect(m_wideGenerate, &QPushButton::clicked, this, &SkillGeneratorView::generate);
    connect(&m_generator, &SkillGenerator::changed, this, &SkillGeneratorView::refresh);
    // The signal reports only later changes, so the starting state is read here.
    refresh();
}

void SkillGeneratorView::setPalette(const ThemePalette &palette) {
    m_input->setPalette(palette);
    m_output->setPalette(palette);
    m_generate->setPalette(palette);
    m_wideGenerate->setPalette(palette);
}

void SkillGeneratorView::setWidthClass(WidthClass widthClass) {
    m_panes->setWidthClass(widthClass);
}

void SkillGeneratorView::refresh() {
    const bool busy = m_generator.isGenerating();
    for (SkillGenerateButton *button : {m_generate, m_wideGenerate}) {
        button->setBusy(busy);
        // While generating, the button must stay enabled even if canGenerate() is false, as it is
        // then the stop control.
        button->setEnabled(busy || m_generator.canGenerate());
    }
}

void SkillGeneratorView::generate() {
    if (m_generator.isGenerating())
        m_generator.stop();
    else if (m_generator.canGenerate())
        m_generator.generate();
}

} // namespace quilltide
