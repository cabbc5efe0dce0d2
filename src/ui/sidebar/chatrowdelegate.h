#pragma once

#include "ui/sidebar/sidebarrowdelegate.h"

namespace quilltide {

class ChatListModel;
struct HistoryItem;

// Paints the rows of a ChatListModel: day labels, and chats with their title over a line of
// badges. What a row shows and which buttons appear under the pointer depends on the list.
class ChatRowDelegate final : public SidebarRowDelegate {
    Q_OBJECT
public:
    enum class Style {
        // "Your Prompts": category, versions, folder, tag chips, model; a "More" button.
        Main,
        // Bookmarks: versions, folder, model; a filled star.
        Bookmark,
        // A folder's chats: model and versions; a star and a trash button.
        Folder,
        // A tag's chats: model and versions; no buttons.
        Tag,
    };

    ChatRowDelegate(const ChatListModel &model, Style style, QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    RowHit hitTest(const QStyleOptionViewItem &option, const QModelIndex &index,
                   const QPoint &point) const override;

    // The category badge of a chat: icon, word and colour; empty word for none.
    struct Category {
        QString icon;
        QString word;
        QColor colour;
    };
    static Category category(const HistoryItem &chat);

private:
    struct Badge;
    QList<Badge> badges(const QStyleOptionViewItem &option, const HistoryItem &chat,
                        const QRect &line) const;
    QList<RowHit> buttons(const QStyleOptionViewItem &option, const HistoryItem &chat) const;
    void paintDay(QPainter *painter, const QStyleOptionViewItem &option,
                  const QModelIndex &index) const;

    const ChatListModel &m_model;
    Style m_style;
};

} // namespace quilltide
