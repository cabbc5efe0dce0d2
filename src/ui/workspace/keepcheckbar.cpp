/*
 * Shows one line about a keep report, with two actions when something was dropped. setReport()
 * stores the whole line and the warning flag, and both drive the rest: applyStyle() picks the look
 * from the flag and the palette, while elide() cuts the stored line to the label's present width.
 * A resize, a new width class or a new report can change that width, so each is followed by
 * elide(). Clicks are only passed on as signals.
 */
#include "ui/workspace/keepcheckbar.h"

#include "refine/keepchecks/keepsummary.h"
#include "ui/widgets/svgicons.h"

#include <QGridLayout>
#include <QLabel>
#include <QResizeEvent>
#include <QToolButton>

#include <algorithm>

namespace quilltide {

namespace {

QToolButton *action(const QString &text, const char *objectName, QWidget *parent) {
    auto *button = new QToolButton(parent);
    button->setObjectName(QString::fromLatin1(objectName));
    button->setText(text);
    button->setToolTip(text);
    button->setAccessibleName(text);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace

KeepCheckBar::KeepCheckBar(QWidget *parent)
    : QFrame(parent)
    , m_text(new QLabel(this))
    , m_retry(action(QStringLiteral("Retry keeping them"), "keepCheckRetry", this))
    , m_show(action(QStringLiteral("Show"), "keepCheckShow", this))
    , m_layout(new QGridLayout(this))
    , m_palette(ThemePalette::dark()) {
    setObjectName(QStringLiteral("keepCheckBar"));
    setAttribute(Qt::WA_StyledBackground);
    m_text->setObjectName(QStringLiteral("keepCheckText"));
    // Plain text keeps angle brackets in an item from being read as markup.
    m_text->setTextFormat(Qt::PlainText);
    // One line, cut to the pane's width: a wrapping line made the page taller than the window
    // after every refine.
    m_text->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_retry->setAccessibleDescription(
        QStringLiteral("Revise again, naming every dropped item to keep"));
    m_show->setAccessibleDescription(QStringLiteral("Highlight the dropped items in the input"));

    m_layout->setContentsMargins(8, 4, 8, 4);
    m_layout->setSpacing(4);
    placeParts(false);

    connect(m_retry, &QToolButton::clicked, this, &KeepCheckBar::retryRequested);
    connect(m_show, &QToolButton::clicked, this, &KeepCheckBar::showRequested);
    // Starts hidden until a report arrives.
    setReport(std::nullopt);
}

void KeepCheckBar::setPalette(const ThemePalette &palette) {
    m_palette = palette;
    m_retry->setIcon(
        SvgIcons::icon(SvgIcons::lucide(QStringLiteral("refresh-cw")), palette.foreground));
    m_show->setIcon(SvgIcons::icon(SvgIcons::lucide(QStringLiteral("eye")), palette.foreground));
    applyStyle();
}

void KeepCheckBar::setWidthClass(WidthClass widthClass) {
    const bool narrow = widthClass == WidthClass::Narrow;
    m_retry->setToolButtonStyle(narrow ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextBesideIcon);
    m_show->setToolButtonStyle(narrow ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextBesideIcon);
    placeParts(narrow);
    elide();
}

void KeepCheckBar::placeParts(bool narrow) {
    // Narrow: the words take the whole first row, the actions go under them on the right.
    m_layout->removeWidget(m_text);
    m_layout->removeWidget(m_retry);
    m_layout->removeWidget(m_show);
    // Wide puts all three in row 0, columns 0 to 2. Narrow lets the text span the three columns of
    // row 0 and moves the actions to row 1, still in columns 1 and 2.
    m_layout->addWidget(m_text, 0, 0, 1, narrow ? 3 : 1);
    m_layout->addWidget(m_retry, narrow ? 1 : 0, 1);
    m_layout->addWidget(m_show, narrow ? 1 : 0, 2);
    // Column 0 takes the spare width, which keeps the actions at the right edge in both
    // arrangements.
    m_layout->setColumnStretch(0, 1);
}

void KeepCheckBar::setReport(const std::optional<KeepReport> &report) {
    setVisible(report.has_value());
    // A hidden bar keeps the last line and warning flag, so text() and showsWarning() still answer
    // for the previous report.
    if (!report)
        return;
    m_warning = report->hasDropped();
    m_line = KeepSummary::line(*report);
    setAccessibleName(m_line);
    m_text->setAccessibleName(m_line);
    m_text->setToolTip(m_line);
    m_retry->setVisible(m_warning);
    m_show->setVisible(m_warning);
    applyStyle();
    // The buttons coming or going change the label's width.
    layout()->activate();
    elide();
}

void KeepCheckBar::resizeEvent(QResizeEvent *event) {
    QFrame::resizeEvent(event);
    elide();
}

void KeepCheckBar::elide() {
    // Cuts from m_line, not from the label's own text, so the words come back when the bar widens.
    // The floor of 40 pixels covers a label that has no real width yet: a width of 10 still elides
    // to 40.
    m_text->setText(
        m_text->fontMetrics().elidedText(m_line, Qt::ElideRight, std::max(m_text->width(), 40)));
}

// Sets only whether the actions can be clicked; setReport() decides whether they are seen.
void KeepCheckBar::setActions(bool canRetry, bool canShow) {
    m_retry->setEnabled(canRetry);
    m_show->setEnabled(canShow);
}

void KeepCheckBar::applyStyle() {
    // The quiet line sits on the card; the chip takes a tint of the warning colour.
    if (!m_warning) {
        setStyleSheet(QStringLiteral("#keepCheckBar { background: transparent; border: none; }"
                                     "#keepCheckText { color: %1; }")
                          .arg(m_palette.mutedForeground.name()));
        return;
    }
    QColor tint = m_palette.destructive;
    tint.setAlphaF(0.12F);
    // HexArgb keeps the tint's alpha in the colour name; plain name() would drop it and paint a
    // solid background.
    setStyleSheet(QStringLiteral("#keepCheckBar { background: %1; border: 1px solid %2; "
                                 "border-radius: 6px; }"
                                 "#keepCheckText { color: %3; }")
                      .arg(tint.name(QColor::HexArgb), m_palette.destructive.name(),
                           m_palette.foreground.name()));
}

} // namespace quilltide
