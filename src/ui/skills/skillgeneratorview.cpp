#include "ui/skills/skillgeneratorview.h"

#include "refine/skillgenerator.h"
#include "ui/skills/skillgeneratebutton.h"
#include "ui/skills/skillinputpanel.h"
#include "ui/skills/skilloutputpanel.h"

#include <QEvent>
#include <QSplitter>
#include <QVBoxLayout>

#include <cmath>

namespace quilltide {

namespace {

constexpr int kHandleWidth = 16;

} // namespace

SkillGeneratorView::SkillGeneratorView(SkillGenerator &generator, QWidget *parent)
    : QWidget(parent)
    , m_generator(generator)
    , m_panesArea(new QWidget(this))
    , m_splitter(new QSplitter(Qt::Horizontal, m_panesArea))
    , m_input(new SkillInputPanel(generator, m_splitter))
    , m_output(new SkillOutputPanel(generator, m_splitter))
    , m_generate(new SkillGenerateButton(SkillGenerateButton::Shape::Round, m_panesArea))
    , m_wideGenerate(new SkillGenerateButton(SkillGenerateButton::Shape::Wide, this)) {
    setObjectName(QStringLiteral("skillGeneratorView"));
    m_splitter->setObjectName(QStringLiteral("workspacePanes"));
    m_splitter->setChildrenCollapsible(false);
    m_splitter->setHandleWidth(kHandleWidth);
    m_splitter->setStretchFactor(0, 1);
    m_splitter->setStretchFactor(1, 1);
    m_splitter->installEventFilter(this);
    auto *panesLayout = new QVBoxLayout(m_panesArea);
    panesLayout->setContentsMargins(16, 8, 16, 8);
    panesLayout->addWidget(m_splitter);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_panesArea, 1);
    auto *wideRow = new QVBoxLayout;
    wideRow->setContentsMargins(16, 0, 16, 8);
    wideRow->addWidget(m_wideGenerate);
    layout->addLayout(wideRow);
    m_wideGenerate->hide();

    connect(m_generate, &QPushButton::clicked, this, &SkillGeneratorView::generate);
    connect(m_wideGenerate, &QPushButton::clicked, this, &SkillGeneratorView::generate);
    connect(m_splitter, &QSplitter::splitterMoved, this, [this] {
        enforcePaneMinimum();
        placeGenerateButton();
    });
    connect(&m_generator, &SkillGenerator::changed, this, &SkillGeneratorView::refresh);
    refresh();
}

void SkillGeneratorView::setPalette(const ThemePalette &palette) {
    m_input->setPalette(palette);
    m_output->setPalette(palette);
    m_generate->setPalette(palette);
    m_wideGenerate->setPalette(palette);
}

void SkillGeneratorView::setWidthClass(WidthClass widthClass) {
    m_widthClass = widthClass;
    const bool wide = widthClass == WidthClass::Wide;
    m_generate->setVisible(wide);
    m_wideGenerate->setVisible(!wide);
    placeGenerateButton();
}

void SkillGeneratorView::refresh() {
    const bool busy = m_generator.isGenerating();
    for (SkillGenerateButton *button : {m_generate, m_wideGenerate}) {
        button->setBusy(busy);
        button->setEnabled(busy || m_generator.canGenerate());
    }
}

void SkillGeneratorView::generate() {
    if (m_generator.isGenerating())
        m_generator.stop();
    else if (m_generator.canGenerate())
        m_generator.generate();
}

bool SkillGeneratorView::eventFilter(QObject *watched, QEvent *event) {
    if (watched == m_splitter && event->type() == QEvent::Resize) {
        if (!m_splitDone && m_splitter->width() > 0) {
            // Both panels start at half the width.
            m_splitDone = true;
            const int half = (m_splitter->width() - m_splitter->handleWidth()) / 2;
            m_splitter->setSizes({half, half});
        }
        enforcePaneMinimum();
        placeGenerateButton();
    }
    return QWidget::eventFilter(watched, event);
}

void SkillGeneratorView::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    placeGenerateButton();
}

void SkillGeneratorView::placeGenerateButton() {
    if (m_splitter->count() < 2 || m_widthClass != WidthClass::Wide)
        return;
    const QWidget *handle = m_splitter->handle(1);
    const QPoint centre = handle->mapTo(m_panesArea, handle->rect().center());
    m_generate->move(centre.x() - m_generate->width() / 2 + 1,
                     centre.y() - m_generate->height() / 2);
    m_generate->raise();
}

void SkillGeneratorView::enforcePaneMinimum() {
    const QList<int> sizes = m_splitter->sizes();
    if (sizes.size() != 2)
        return;
    const int total = sizes[0] + sizes[1];
    if (total <= 0)
        return;
    const int minimum = static_cast<int>(std::ceil(total * kMinimumPaneShare));
    const int left = std::clamp(sizes[0], minimum, total - minimum);
    if (left != sizes[0])
        m_splitter->setSizes({left, total - left});
}

} // namespace quilltide
