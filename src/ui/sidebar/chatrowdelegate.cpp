/*
 * Lays out, paints and hit-tests the rows of a chat list, which are day labels or chats. For a
 * chat, buttons() and badges() work out what the style shows and where, from the option's
 * rectangle and font and the chat's data. Both paint() and hitTest() call them afresh and no
 * layout is kept in between, so what is drawn and what can be clicked agree as long as both pass
 * the same badge line. paint() adds the hover state on top; hitTest() does not look at it.
 */
#include "ui/sidebar/chatrowdelegate.h"

#include "ui/sidebar/chatlistmodel.h"
#include "ui/sidebar/tagchippainter.h"

#include <QFontMetrics>
#include <QPainter>

namespace quilltide {

namespace {

// In a chat row the title takes pixels 7 to 24 and the badges 29 to 46, which leaves 5 of the 52
// below them. Changing one of these offsets means checking the others.
constexpr int kChatHeight = 52;
constexpr int kDayHeight = 28;
constexpr int kRuleSpace = 9;
constexpr int kInset = 12;
constexpr int kBadgeHeight = 18;
constexpr int kBadgePadding = 5;
constexpr int kBadgeIcon = 10;
constexpr int kGap = 4;

const QColor kVersionsColour(0x3b, 0x82, 0xf6); // blue
const QColor kFolderColour(0xa8, 0x55, 0xf7);   // purple
const QColor kStarColour(0xea, 0xb3, 0x08);     // yellow

// The badges keep clear of the row's buttons, so they stay put when the pointer arrives.
QRect badgeLine(const QRect &row, int buttons) {
    const int room = buttons * (SidebarRowDelegate::kButtonSize + 2);
    // A row 300 wide without buttons gets a line of 276: 300 less the inset of 12 on both sides.
    return {row.left() + kInset, row.top() + 29, row.width() - 2 * kInset - room, kBadgeHeight};
}

} // namespace

// One item of the badge line. badges() first appends it with an empty `rect` and fills that in
// once the item is known to fit. `icon` and `colour` are set for the Category, Versions and Folder
// kinds, which share one way of painting.
struct ChatRowDelegate::Badge {
    enum class Kind { Category, Versions, Folder, Tag, Model };
    Kind kind = Kind::Model;
    QRect rect;
    QString text;
    QString icon;
    QColor colour;
    // Set for Kind::Tag alone: it gives the chip's size and look, and hitTest() reports its id.
    Tag tag;
};

// The model is kept as a reference, so it must outlive the delegate.
ChatRowDelegate::ChatRowDelegate(const ChatListModel &model, Style style, QObject *parent)
    : SidebarRowDelegate(parent)
    , m_model(model)
    , m_style(style) {}

// The match is exact, letter case included. A chat with no category, or with one not listed here,
// gives an empty `word`, which badges() takes as "no badge".
ChatRowDelegate::Category ChatRowDelegate::category(const HistoryItem &chat) {
    const QString kind = chat.category.value_or(QString());
    if (kind == QLatin1StringView("agent"))
        return {QStringLiteral("bot"), QStringLiteral("agent"), QColor(0xd9, 0x46, 0xef)};
    if (kind == QLatin1StringView("video"))
        return {QStringLiteral("video"), QStringLiteral("video"), QColor(0xf5, 0x9e, 0x0b)};
    // The word shown differs from the stored value here, so `word` can't stand in for the chat's
    // category.
    if (kind == QLatin1StringView("image"))
        return {QStringLiteral("image"), QStringLiteral("images"), QColor(0x10, 0xb9, 0x81)};
    if (kind == QLatin1StringView("code"))
        return {QStringLiteral("code-xml"), QStringLiteral("code"), QColor(0x0e, 0xa5, 0xe9)};
    if (kind == QLatin1StringView("text"))
        return {QStringLiteral("file-text"), QStringLiteral("text"), QColor(0x8b, 0x5c, 0xf6)};
    return {};
}

// A day label is 28 high in the first group and 28 + 9 = 37 in later ones, where paintDay() draws
// a rule above the text. Both must test the same role, or the label would sit off centre.
QSize ChatRowDelegate::sizeHint(const QStyleOptionViewItem &option,
                                const QModelIndex &index) const {
    if (index.data(ChatListModel::KindRole).toInt() == int(ChatListRow::Kind::Day))
        return {option.rect.width(),
                kDayHeight + (index.data(ChatListModel::FirstGroupRole).toBool() ? 0 : kRuleSpace)};
    return {option.rect.width(), kChatHeight};
}

// Works in two passes: the first collects the badges the style wants, in order, and the second
// places them from left to right until one does not fit.
QList<ChatRowDelegate::Badge> ChatRowDelegate::badges(const QStyleOptionViewItem &option,
                                                      const HistoryItem &chat,
                                                      const QRect &line) const {
    const QFont small = sized(option.font, 11);
    const QFontMetrics metrics(small);
    const QFont chipFont = TagChipPainter::font(option.font);
    QList<Badge> wanted;
    const auto pill = [&](Badge::Kind kind, const QString &iconName, const QString &text,
                          const QColor &colour) {
        wanted.append({kind, {}, text, iconName, colour, {}});
    };
    const auto versions = [&] {
        // The chat itself counts as a version: two revisions show "3", and a chat without
        // revisions gets no badge.
        if (!chat.revisions.isEmpty())
            pill(Badge::Kind::Versions, QStringLiteral("git-branch"),
                 QString::number(chat.revisions.size() + 1), kVersionsColour);
    };
    const auto model = [&] {
        wanted.append({Badge::Kind::Model, {}, chat.model, {}, {}, {}});
    };
    switch (m_style) {
    case Style::Main:
        if (const Category kind = category(chat); !kind.word.isEmpty())
            pill(Badge::Kind::Category, kind.icon, kind.word, kind.colour);
        // Main is the Bookmark line with a category in front and tag chips before the model.
        [[fallthrough]];
    case Style::Bookmark:
        versions();
        if (const QString folder = m_model.folderBadge(chat); !folder.isEmpty())
            pill(Badge::Kind::Folder, QStringLiteral("folder"), folder, kFolderColour);
        // The style is tested again because Bookmark runs through this code too. `tags` is
        // optional and may be unset.
        if (m_style == Style::Main && chat.tags)
            for (const Tag &tag : *chat.tags)
                wanted.append({Badge::Kind::Tag, {}, tag.name, {}, {}, tag});
        model();
        break;
    case Style::Folder:
    case Style::Tag:
        // With the model first, a long name can use up the line; the versions badge is then
        // dropped.
        model();
        versions();
        break;
    }

    QList<Badge> placed;
    int x = line.left();
    for (Badge badge : wanted) {
        int width = 0;
        if (badge.kind == Badge::Kind::Tag)
            width = TagChipPainter::sizeFor(badge.tag, chipFont).width();
        else if (badge.kind == Badge::Kind::Model)
            width = metrics.horizontalAdvance(badge.text);
        else
            width = 2 * kBadgePadding + kBadgeIcon + 3 + metrics.horizontalAdvance(badge.text);
        // QRect::right() is left + width - 1, hence the + 1: a line at 12 that is 276 wide has
        // right() 287, and its first badge has 276 to fill.
        const int room = line.right() + 1 - x;
        // The first badge that does not fit ends the line, even if a later one would have fitted.
        // A model name 100 wide is elided to 40 when 40 are left, but dropped when 20 are left.
        if (width > room) {
            // Only text gives way; a cut badge would say something else.
            if (badge.kind != Badge::Kind::Model || room < 24)
                break;
            badge.text = metrics.elidedText(badge.text, Qt::ElideRight, room);
            width = room;
        }
        badge.rect = QRect(x, line.top(), width, kBadgeHeight);
        placed.append(badge);
        x += width + kGap;
    }
    return placed;
}

// Lists the style's buttons whether or not the pointer is over the row. The count also sets the
// room badgeLine() keeps free, so it must not depend on hovering.
QList<RowHit> ChatRowDelegate::buttons(const QStyleOptionViewItem &option,
                                       const HistoryItem &chat) const {
    const QString star =
        chat.isBookmarked ? QStringLiteral("Remove bookmark") : QStringLiteral("Bookmark");
    QList<RowHit> hits;
    switch (m_style) {
    case Style::Main:
        hits.append({RowHit::Target::More, {}, QStringLiteral("More"), {}});
        break;
    case Style::Bookmark:
        hits.append({RowHit::Target::Star, {}, star, {}});
        break;
    case Style::Folder:
        hits.append({RowHit::Target::Star, {}, star, {}});
        hits.append({RowHit::Target::Delete, {}, QStringLiteral("Delete"), {}});
        break;
    case Style::Tag:
        break;
    }
    // The rectangles depend on how many buttons there are, so they are fetched after the switch
    // and matched to the hits by position.
    const QList<QRect> rects = buttonRects(option.rect, static_cast<int>(hits.size()));
    for (int i = 0; i < hits.size(); ++i)
        hits[i].rect = rects.at(i);
    return hits;
}

void ChatRowDelegate::paintDay(QPainter *painter, const QStyleOptionViewItem &option,
                               const QModelIndex &index) const {
    QRect rect = option.rect;
    if (!index.data(ChatListModel::FirstGroupRole).toBool()) {
        painter->setPen(palette().border);
        // The rule runs 4 pixels below the row's top. The label's area then starts 9 down, which
        // leaves it the same 28 pixels as in the first group.
        const int y = rect.top() + kRuleSpace / 2;
        painter->drawLine(rect.left() + kInset, y, rect.right() - kInset, y);
        rect.setTop(rect.top() + kRuleSpace);
    }
    painter->setFont(sized(option.font, 11, QFont::DemiBold));
    painter->setPen(palette().mutedForeground);
    painter->drawText(rect.adjusted(kInset, 0, -kInset, 0), Qt::AlignLeft | Qt::AlignVCenter,
                      index.data(Qt::DisplayRole).toString().toUpper());
}

// The background goes first and the buttons last, over the rest. The early returns need their own
// restore() to match the save() at the top.
void ChatRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                            const QModelIndex &index) const {
    painter->save();
    if (index.data(ChatListModel::KindRole).toInt() == int(ChatListRow::Kind::Day)) {
        paintDay(painter, option, index);
        painter->restore();
        return;
    }
    const HistoryItem *chat = m_model.chatAt(index.row());
    if (!chat) {
        painter->restore();
        return;
    }
    const bool hovered = paintRowBackground(painter, option);
    const QList<RowHit> hits = buttons(option, *chat);
    // Under the pointer the title ends 4 pixels before the first button, which relies on that
    // button being the leftmost. Otherwise it may run to the right inset, so a long title is
    // elided further on hover.
    const int buttonRoom =
        hovered && !hits.isEmpty() ? hits.first().rect.left() - 4 : option.rect.right() - kInset;
    const QRect title(option.rect.left() + kInset, option.rect.top() + 7,
                      buttonRoom - option.rect.left() - kInset, 18);
    const QFont titleFont = sized(option.font, 13, QFont::Medium);
    painter->setFont(titleFont);
    painter->setPen(palette().sidebarForeground);
    painter->drawText(
        title, Qt::AlignLeft | Qt::AlignVCenter,
        QFontMetrics(titleFont).elidedText(index.data().toString(), Qt::ElideRight, title.width()));

    const QRect line = badgeLine(option.rect, static_cast<int>(hits.size()));
    // Must be the fonts badges() measured with, or text would no longer fit its rectangle.
    const QFont small = sized(option.font, 11);
    const QFont chipFont = TagChipPainter::font(option.font);
    painter->setRenderHint(QPainter::Antialiasing);
    for (const Badge &badge : badges(option, *chat, line)) {
        switch (badge.kind) {
        case Badge::Kind::Tag:
            TagChipPainter::paint(painter, badge.rect, badge.tag, palette(), chipFont);
            break;
        case Badge::Kind::Model:
            painter->setFont(small);
            painter->setPen(palette().mutedForeground);
            painter->drawText(badge.rect, Qt::AlignLeft | Qt::AlignVCenter, badge.text);
            break;
        // Category, Versions and Folder: a faint fill of the badge's colour (alpha 32 of 255)
        // under an icon and text in the full colour.
        default: {
            QColor background = badge.colour;
            background.setAlpha(0x20);
            painter->setPen(Qt::NoPen);
            painter->setBrush(background);
            painter->drawRoundedRect(QRectF(badge.rect), 4, 4);
            painter->drawPixmap(badge.rect.left() + kBadgePadding,
                                badge.rect.top() + (kBadgeHeight - kBadgeIcon) / 2,
                                icon(badge.icon, badge.colour, kBadgeIcon));
            painter->setFont(small);
            painter->setPen(badge.colour);
            // The text starts 5 + 10 + 3 = 18 pixels in. The width from badges() adds 5 more after
            // the text, so the padding is equal on both sides.
            painter->drawText(badge.rect.adjusted(kBadgePadding + kBadgeIcon + 3, 0, 0, 0),
                              Qt::AlignLeft | Qt::AlignVCenter, badge.text);
            break;
        }
        }
    }
    if (hovered) {
        // In the Bookmark style the star is lit whatever `isBookmarked` says; in a folder it
        // follows the chat.
        for (const RowHit &hit : hits) {
            if (hit.target == RowHit::Target::More)
                paintButton(painter, option, hit.rect, QStringLiteral("ellipsis-vertical"),
                            palette().sidebarForeground);
            else if (hit.target == RowHit::Target::Star)
                paintButton(painter, option, hit.rect, QStringLiteral("star"),
                            m_style == Style::Bookmark || chat->isBookmarked
                                ? kStarColour
                                : palette().mutedForeground,
                            m_style == Style::Bookmark || chat->isBookmarked);
            else if (hit.target == RowHit::Target::Delete)
                paintButton(painter, option, hit.rect, QStringLiteral("trash-2"),
                            palette().destructive);
        }
    }
    painter->restore();
}

// Buttons win over tag chips, and chips over the row. A point outside the row, or a row without a
// chat, gives a default RowHit.
RowHit ChatRowDelegate::hitTest(const QStyleOptionViewItem &option, const QModelIndex &index,
                                const QPoint &point) const {
    const HistoryItem *chat = m_model.chatAt(index.row());
    if (!chat || !option.rect.contains(point))
        return {};
    for (const RowHit &hit : buttons(option, *chat))
        if (hit.rect.contains(point))
            return hit;
    // The same line as in paint(), so a chip that was dropped for lack of room can't be hit. The
    // other kinds of badge count as the row.
    const QRect line = badgeLine(option.rect, static_cast<int>(buttons(option, *chat).size()));
    for (const Badge &badge : badges(option, *chat, line))
        if (badge.kind == Badge::Kind::Tag && badge.rect.contains(point))
            return {RowHit::Target::Tag, badge.tag.id,
                    QStringLiteral("Click to filter by this tag"), badge.rect};
    return {RowHit::Target::Row, {}, {}, option.rect};
}

} // namespace quilltide
