/*
 * Shows one titled card with a block of usage figures for each provider or model. The constructor
 * builds the fixed heading and an empty block layout; setGroups then clears that layout and fills
 * it again, so it can be called whenever new data arrives. Each group is first turned into a Block
 * of finished texts, which is kept in m_blocks and also feeds the labels, so blocks() reports what
 * is on screen.
 */
#include "ui/analytics/analyticsbreakdowncard.h"

#include "providers/analyticsdisplay.h"

#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace quilltide {

namespace {

// The object name and the "muted" property are hooks for style sheet selectors, set while the
// label is still new so that its first polish already sees them.
QLabel *smallMuted(const QString &text, QWidget *parent) {
    auto *label = new QLabel(text, parent);
    label->setObjectName(QStringLiteral("smallText"));
    label->setProperty("muted", true);
    return label;
}

// Changes only the weight of the label's own font, so family and size stay inherited.
QLabel *figure(const QString &text, QWidget *parent) {
    auto *label = new QLabel(text, parent);
    QFont font = label->font();
    font.setWeight(QFont::DemiBold);
    label->setFont(font);
    return label;
}

// The comparison also holds for a group without calls (0 == 0). With 5 calls, 5 unpriced give "No
// price", while 2 unpriced give the formatted cost.
QString costText(const AnalyticsUsage &usage) {
    // Nothing priced: no sum to show, and none is guessed.
    if (usage.unpricedCalls == usage.calls)
        return QStringLiteral("No price");
    return formatCost(usage.cost);
}

} // namespace

AnalyticsBreakdownCard::AnalyticsBreakdownCard(Keys keys, QWidget *parent)
    : QFrame(parent)
    , m_keys(keys)
    , m_blockLayout(new QVBoxLayout) {
    setProperty("card", true);
    const bool providers = keys == Keys::providers;
    auto *title = new QLabel(
        providers ? QStringLiteral("Usage by Provider") : QStringLiteral("Usage by Model"), this);
    title->setObjectName(QStringLiteral("cardHeading"));
    auto *description =
        smallMuted(providers ? QStringLiteral("Breakdown of API calls and tokens by provider")
                             : QStringLiteral("Breakdown of API calls and tokens by model"),
                   this);
    setAccessibleName(title->text());
    m_blockLayout->setSpacing(8);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 14, 16, 14);
    layout->setSpacing(4);
    layout->addWidget(title);
    layout->addWidget(description);
    layout->addSpacing(8);
    // m_blockLayout was created without a parent; the outer layout takes ownership of it here.
    layout->addLayout(m_blockLayout);
    layout->addStretch(1);
}

// The value of nameColor is used directly as an index, so it must lie between 0 and 9 and the
// shades must stay in the order of its values.
QColor AnalyticsBreakdownCard::colorFor(const QString &name) {
    // Mid shades that read on both the light and the dark background.
    static const QColor shades[] = {QColor(0x3b, 0x82, 0xf6), QColor(0xa8, 0x55, 0xf7),
                                    QColor(0xec, 0x48, 0x99), QColor(0xf4, 0x3f, 0x5e),
                                    QColor(0xf9, 0x73, 0x16), QColor(0xf5, 0x9e, 0x0b),
                                    QColor(0x84, 0xcc, 0x16), QColor(0x10, 0xb9, 0x81),
                                    QColor(0x06, 0xb6, 0xd4), QColor(0x63, 0x66, 0xf1)};
    return shades[static_cast<int>(nameColor(name))];
}

void AnalyticsBreakdownCard::setGroups(const QList<AnalyticsGroup> &groups) {
    // takeAt hands over the item, and deleting an item does not delete its widget, so both are
    // deleted. The frame takes its labels and grid with it. An empty layout returns null and ends
    // the loop.
    while (QLayoutItem *item = m_blockLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    m_blocks.clear();

    // Holds positions in groups, not copies. Model costs of 1, 5 and 3 give the order 1, 2, 0.
    QList<qsizetype> order;
    if (m_keys == Keys::models) {
        QList<double> costs;
        for (const AnalyticsGroup &group : groups)
            costs.append(group.usage.cost);
        order = orderByCostDescending(costs);
    } else {
        for (qsizetype i = 0; i < groups.size(); ++i)
            order.append(i);
    }

    for (const qsizetype at : order) {
        const AnalyticsGroup &group = groups[at];
        Block block;
        block.name = m_keys == Keys::providers ? providerUsageLabel(group.key) : group.key;
        // Taken from the raw key, not from the label, so rewording a provider's label leaves its
        // colour alone.
        block.nameColor = colorFor(group.key);
        block.calls = formatCount(group.usage.calls) + QStringLiteral(" calls");
        block.tokens = formatCount(group.usage.tokens);
        block.cost = costText(group.usage);
        // Only a mixed group gets the note: 3 unpriced of 10 calls do, 0 of 10 need none, and for
        // 10 of 10 costText already says "No price".
        if (group.usage.unpricedCalls > 0 && group.usage.unpricedCalls < group.usage.calls)
            block.costNote = unpricedCallsNote(group.usage.unpricedCalls);
        m_blocks.append(block);

        auto *frame = new QFrame(this);
        frame->setObjectName(QStringLiteral("usageBlock"));
        frame->setProperty("card", true);
        frame->setAccessibleName(block.name);
        auto *name = new QLabel(block.name, frame);
        QFont nameFont = name->font();
        nameFont.setWeight(QFont::DemiBold);
        name->setFont(nameFont);
        QPalette namePalette = name->palette();
        namePalette.setColor(QPalette::WindowText, block.nameColor);
        name->setPalette(namePalette);
        // The style sheet would override the palette.
        name->setStyleSheet(QStringLiteral("color: %1;").arg(block.nameColor.name()));
        name->setTextInteractionFlags(Qt::TextSelectableByMouse);

        auto *grid = new QGridLayout(frame);
        grid->setContentsMargins(12, 8, 12, 8);
        grid->setHorizontalSpacing(24);
        grid->setVerticalSpacing(2);
        grid->addWidget(name, 0, 0, 1, 2);
        grid->addWidget(smallMuted(block.calls, frame), 0, 2, Qt::AlignRight);
        grid->addWidget(smallMuted(QStringLiteral("Tokens"), frame), 1, 0);
        grid->addWidget(smallMuted(QStringLiteral("Cost"), frame), 1, 1);
        grid->addWidget(figure(block.tokens, frame), 2, 0);
        // The figure and its note share one grid cell, so the note follows the cost directly; the
        // stretch keeps both at the left.
        auto *costRow = new QHBoxLayout;
        costRow->setSpacing(6);
        costRow->addWidget(figure(block.cost, frame));
        if (!block.costNote.isEmpty())
            costRow->addWidget(smallMuted(QStringLiteral("+ ") + block.costNote, frame));
        costRow->addStretch(1);
        grid->addLayout(costRow, 2, 1);
        // Column 1 takes the spare width, which pushes the call count in column 2 to the right
        // edge.
        grid->setColumnStretch(1, 1);
        m_blockLayout->addWidget(frame);
    }
}

} // namespace quilltide
