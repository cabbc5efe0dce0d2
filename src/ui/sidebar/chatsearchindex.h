#pragma once

#include "model/records.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringMatcher>

namespace quilltide {

// The searched texts of every chat (first input, version 1, model, title and the names of
// version 1's tags), lower-cased once and kept while a chat's texts stay the same, so that a
// search over a large history is a plain substring scan.
class ChatSearchIndex final {
public:
    // Brings the index in step with `history`; entries of unchanged chats are reused.
    void sync(const QList<HistoryItem> &history);
    // Whether the chat at `row` of the synced history holds the needle of `matcher`, which is
    // already lower-cased.
    bool contains(qsizetype row, const QStringMatcher &matcher) const;
    qsizetype size() const { return m_entries.size(); }

private:
    struct Entry {
        QString id;
        QString originalPrompt;
        QString refinedPrompt;
        QString model;
        QString title;
        QStringList tagNames;
        QString text; // the lower-cased texts joined by a character no one types
    };
    static bool sameSources(const Entry &entry, const HistoryItem &chat);
    static Entry makeEntry(const HistoryItem &chat);

    QList<Entry> m_entries;
};

} // namespace quilltide
