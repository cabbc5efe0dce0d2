/*
 * Presents the details of one version in a frame of fixed width whose height follows its content.
 * setEntry fills the labels, hides those with nothing to say, rebuilds the tag chips and measures
 * the height last. The palette and the compare tip feed that work, so they have to be in place
 * before it. The card does not decide when to open, where to stand or when to close: it reports
 * the pointer and the Compare click as signals, and VersionsBar acts on them.
 */
#include "ui/workspace/versionhovercard.h"

#include "refine/keepchecks/keepsummary.h"
#include "ui/tags/tagchip.h"
#include "ui/widgets/flowlayout.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTextLayout>
#include <QVBoxLayout>

namespace quilltide {

namespace {

constexpr int kWidth = 280;
// Taken off on both sides, this leaves 280 - 2 * 12 = 256 pixels for text, the width setEntry
// clamps the input prompt to.
constexpr int kMargin = 12;

QString changeLine(ChangeType type) {
    switch (type) {
    case ChangeType::input:
        return QStringLiteral("Input changed");
    case ChangeType::framework:
        return QStringLiteral("Framework changed");
    case ChangeType::both:
        return QStringLiteral("Input & framework changed");
    case ChangeType::rerun:
        break;
    }
    return QString();
}

// Plain text is forced because a label would otherwise guess the format and could render markup
// typed into a prompt. The property is set before the first polish, so the style sheet sees it
// without a repolish.
QLabel *line(const char *objectName, QWidget *parent, bool muted = false) {
    auto *label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(objectName));
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    if (muted)
        label->setProperty("muted", true);
    return label;
}

} // namespace

VersionHoverCard::VersionHoverCard(QWidget *parent)
    : QFrame(parent)
    , m_label(line("cardHeading", this))
    , m_model(line("versionCardModel", this, true))
    , m_template(line("versionCardTemplate", this))
    , m_change(line("versionCardChange", this, true))
    , m_keepCheck(line("versionCardKeepCheck", this, true))
    , m_inputHeading(line("cardSubheading", this))
    , m_input(line("versionCardInput", this, true))
    , m_tagsHeading(line("cardSubheading", this))
    , m_noTags(line("versionCardNoTags", this, true))
    , m_tagChips(new QWidget(this))
    , m_compare(new QPushButton(QStringLiteral("Compare"), this)) {
    setObjectName(QStringLiteral("hoverCard"));
    // Drawn inside the window over everything else.
    hide();
    setFixedWidth(kWidth);
    m_inputHeading->setText(QStringLiteral("Input Prompt:"));
    m_tagsHeading->setText(QStringLiteral("Tags:"));
    m_noTags->setText(QStringLiteral("No tags. Click the tag icon to add."));
    m_tagChips->setObjectName(QStringLiteral("versionCardTags"));
    new FlowLayout(m_tagChips, 4);
    m_tagChips->layout()->setContentsMargins(0, 0, 0, 0);
    m_compare->setObjectName(QStringLiteral("versionCardCompare"));
    m_compare->setAccessibleName(m_compare->text());
    m_compare->setProperty("variant", QStringLiteral("outline"));
    // The keyboard reaches the same comparison through the chip's menu; a card that vanishes
    // when the pointer leaves is no place for the focus.
    m_compare->setFocusPolicy(Qt::NoFocus);
    m_compare->hide();
    connect(m_compare, &QPushButton::clicked, this, &VersionHoverCard::compareRequested);

    auto *top = new QHBoxLayout;
    top->setSpacing(8);
    top->addWidget(m_label);
    top->addWidget(m_model, 1);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    layout->setSpacing(6);
    layout->addLayout(top);
    layout->addWidget(m_template);
    layout->addWidget(m_change);
    layout->addWidget(m_keepCheck);
    layout->addWidget(m_inputHeading);
    layout->addWidget(m_input);
    layout->addWidget(m_tagsHeading);
    layout->addWidget(m_noTags);
    layout->addWidget(m_tagChips);
    layout->addWidget(m_compare, 0, Qt::AlignLeft);
}

// Showing or hiding the button changes the height the card needs, but this call does not resize
// it.
void VersionHoverCard::setCompareTip(const QString &tip) {
    m_compare->setToolTip(tip);
    m_compare->setAccessibleDescription(tip);
    m_compare->setVisible(!tip.isEmpty());
}

void VersionHoverCard::setEntry(const VersionEntry &entry) {
    m_label->setText(entry.label);
    m_model->setText(entry.model);
    m_template->setText(entry.systemPromptName);
    m_template->setVisible(!entry.systemPromptName.isEmpty());
    const QString change = changeLine(entry.changeType);
    m_change->setText(change);
    m_change->setVisible(!change.isEmpty());
    const std::optional<KeepReport> report =
        KeepReport::fromText(entry.keepCheck.value_or(QString()));
    m_keepCheck->setText(report ? KeepSummary::line(*report) : QString());
    m_keepCheck->setVisible(report.has_value());
    // The sheet's fonts decide the line breaks and the height: apply them before measuring.
    ensurePolished();
    const bool hasInput = !entry.inputPrompt.isEmpty();
    m_inputHeading->setVisible(hasInput);
    m_input->setVisible(hasInput);
    // Without input the label keeps its former text but is hidden, and lines() passes over hidden
    // labels.
    if (hasInput)
        m_input->setText(
            clampToLines(entry.inputPrompt, m_input->font(), kWidth - 2 * kMargin, kInputLines));
    const bool tagged = !entry.tags.isEmpty();
    m_tagsHeading->setVisible(tagged);
    m_noTags->setVisible(!tagged);
    m_tagChips->setVisible(tagged);
    // The card can be refilled while it is open, so the former version's chips go first. Deleting
    // a widget also takes it out of its layout; clearing the list drops the pointers left behind.
    qDeleteAll(m_chips);
    m_chips.clear();
    for (const Tag &tag : entry.tags) {
        auto *chip = new TagChip(tag, false, m_tagChips);
        chip->setPalette(m_palette);
        m_tagChips->layout()->addWidget(chip);
        m_chips.append(chip);
    }
    setAccessibleName(QStringLiteral("Version ") + entry.label);
    // Wrapped labels need the height for the card's fixed width; a plain size hint guesses a
    // width of its own and cut the lines off at the top and bottom.
    layout()->activate();
    // The layout now counts only what is shown for this version. VersionsBar::openCard reads the
    // resulting height to place the card above its chip.
    resize(kWidth, layout()->totalHeightForWidth(kWidth));
}

void VersionHoverCard::enterEvent(QEnterEvent *event) {
    QFrame::enterEvent(event);
    Q_EMIT pointerEntered();
}

void VersionHoverCard::leaveEvent(QEvent *event) {
    QFrame::leaveEvent(event);
    Q_EMIT pointerLeft();
}

QStringList VersionHoverCard::lines() const {
    QStringList shown;
    // Kept in the order of the layout, since the result is read from top to bottom. Visibility is
    // asked relative to the card, so this also works while the card is closed.
    for (QLabel *label : {m_label, m_model, m_template, m_change, m_keepCheck, m_inputHeading,
                          m_input, m_tagsHeading, m_noTags}) {
        if (label->isVisibleTo(this) && !label->text().isEmpty())
            shown << label->text();
    }
    if (m_tagChips->isVisibleTo(this))
        for (const TagChip *chip : m_chips)
            shown << chip->tag().name;
    return shown;
}

QString VersionHoverCard::clampToLines(const QString &text, const QFont &font, int width,
                                       int lines) {
    // QTextLayout breaks lines only at its own separator, not at line feeds.
    QString laid = text;
    // One character replaces one character, so positions found in the laid-out copy are valid in
    // the original text too.
    laid.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(laid, font);
    layout.beginLayout();
    QList<QPair<int, int>> spans;
    while (true) {
        QTextLine textLine = layout.createLine();
        if (!textLine.isValid())
            break;
        // The width decides where the line breaks, so start and length can only be read after it
        // is set.
        textLine.setLineWidth(width);
        spans.append({textLine.textStart(), textLine.textLength()});
        // One line beyond the limit is enough to prove the text too long; the rest of a long
        // prompt need not be laid out.
        if (spans.size() > lines)
            break;
    }
    layout.endLayout();
    if (spans.size() <= lines)
        return text;
    const QFontMetrics metrics(font);
    const auto [start, length] = spans.at(lines - 1);
    // Trimming removes the line's own break, so the mark stays on that line. With a limit of 3,
    // "a\nb\nc\nd" gives four spans; the third holds "c" and the result is "a\nb\nc …". If the
    // mark does not fit in the width, elidedText shortens the line further.
    const QString last = text.mid(start, length).trimmed() + QStringLiteral(" …");
    return text.left(start) + metrics.elidedText(last, Qt::ElideRight, width);
}

} // namespace quilltide
