#include "ui/sidebar/chatlistbuilder.h"

#include "ui/sidebar/chatsearchindex.h"
#include "ui/sidebar/sidebartext.h"

#include <QDateTime>
#include <QHash>

#include <algorithm>

namespace quilltide {

namespace {

// The local day of a time, remembered as a span so that runs of chats from one day (the
// usual newest-first order) need no calendar conversion each.
class DayOf final {
public:
    explicit DayOf(const QDate &today)
        : m_today(today) {}

    // The label, and whether it differs from the one asked for before.
    const QString &label(qint64 time) {
        if (time < m_start || time >= m_end) {
            const QDate date = QDateTime::fromMSecsSinceEpoch(time).date();
            m_start = date.startOfDay().toMSecsSinceEpoch();
            m_end = date.addDays(1).startOfDay().toMSecsSinceEpoch();
            m_label = SidebarText::dayLabel(date, m_today);
        }
        return m_label;
    }

private:
    QDate m_today;
    qint64 m_start = 0;
    qint64 m_end = 0;
    QString m_label;
};

} // namespace

bool ChatListBuilder::hasBookmark(const HistoryItem &chat) {
    return chat.isBookmarked || std::any_of(chat.revisions.cbegin(), chat.revisions.cend(),
                                            [](const Revision &r) { return r.isBookmarked; });
}

QList<ChatListRow> ChatListBuilder::build(const QList<HistoryItem> &history,
                                          const ChatListFilter &filter, ChatSearchIndex &index,
                                          const QDate &today) {
    const bool searching = !filter.search.trimmed().isEmpty();
    const SearchNeedle needle(filter.search);
    if (searching)
        index.sync(history);

    // A label met again after another day (history out of time order) joins its first group.
    struct Group {
        QString label;
        QList<qsizetype> chats;
    };
    QList<Group> groups;
    QHash<QString, qsizetype> groupOf;
    qsizetype current = -1;
    QList<ChatListRow> rows;
    DayOf day(today);
    for (qsizetype at = 0; at < history.size(); ++at) {
        const HistoryItem &chat = history.at(at);
        if (filter.folderId && chat.folderId != filter.folderId)
            continue;
        if (filter.chatIds && !filter.chatIds->contains(chat.id))
            continue;
        if (filter.bookmarkedOnly && !hasBookmark(chat))
            continue;
        if (searching && !index.contains(at, needle))
            continue;
        if (!filter.grouped) {
            rows.append({ChatListRow::Kind::Chat, at, {}, false});
            continue;
        }
        const QString &label = day.label(chat.timestamp);
        if (current < 0 || groups.at(current).label != label) {
            const auto found = groupOf.constFind(label);
            if (found != groupOf.constEnd()) {
                current = *found;
            } else {
                current = groups.size();
                groupOf.insert(label, current);
                groups.append({label, {}});
            }
        }
        groups[current].chats.append(at);
    }
    qsizetype grouped = 0;
    for (const Group &group : std::as_const(groups))
        grouped += 1 + group.chats.size();
    // Each list holds a row per chat for the whole run: no room to grow is kept.
    rows.reserve(rows.size() + grouped);
    for (const Group &group : std::as_const(groups)) {
        rows.append({ChatListRow::Kind::Day, -1, group.label, rows.isEmpty()});
        for (const qsizetype at : group.chats)
            rows.append({ChatListRow::Kind::Chat, at, {}, false});
    }
    rows.squeeze();
    return rows;
}

} // namespace quilltide
