#pragma once

#include "model/records.h"

#include <QHash>
#include <QList>
#include <QString>

namespace quilltide {

// Where each chat of the history list stands, so that a look-up does not walk ten thousand
// chats. The list changes without telling the index: every answer is checked against the
// list, and one found out of date is built again.
class ChatIndex {
public:
    // The position of `chatId` in `history`, or -1.
    qsizetype find(const QList<HistoryItem> &history, const QString &chatId);

private:
    void rebuild(const QList<HistoryItem> &history);

    QHash<QString, qsizetype> m_positions;
};

} // namespace quilltide
