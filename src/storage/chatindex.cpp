#include "storage/chatindex.h"

namespace quilltide {

qsizetype ChatIndex::find(const QList<HistoryItem> &history, const QString &chatId) {
    const auto known = m_positions.constFind(chatId);
    if (known != m_positions.constEnd() && *known < history.size() &&
        history.at(*known).id == chatId)
        return *known;
    // Unknown or moved: a chat was added, removed or reordered since the last build. A chat
    // that is not listed at all (a deleted one) costs the walk and leaves the index alone.
    for (qsizetype at = 0; at < history.size(); ++at) {
        if (history.at(at).id == chatId) {
            rebuild(history);
            return at;
        }
    }
    return -1;
}

void ChatIndex::rebuild(const QList<HistoryItem> &history) {
    m_positions.clear();
    m_positions.reserve(history.size());
    for (qsizetype at = 0; at < history.size(); ++at)
        m_positions.insert(history.at(at).id, at);
}

} // namespace quilltide
