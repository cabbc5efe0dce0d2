#pragma once

#include "model/records.h"
#include "ui/sidebar/searchneedle.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

namespace quilltide {

// The searched texts of every chat (first input, version 1, model, title and the names of
// version 1's tags), lower-cased once and kept while a chat's texts stay the same, so that a
// search over a large history is a plain substring scan. The lower-cased text is held as UTF-8:
// it is only ever scanned, and takes half the memory of UTF-16 for most text. A first input or
// version 1 that is all ASCII, as most prompts are, is scanned as the chat holds it, in any
// case, instead of through a lower-cased copy: the copies were the largest thing the index held.
class ChatSearchIndex final {
public:
    // Brings the index in step with `history`; entries of unchanged chats are reused. The text
    // of new or changed chats is made at once, or left for prepare() when `deferText` is set.
    void sync(const QList<HistoryItem> &history, bool deferText = false);
    // Makes the text of up to `budget` entries that lack it; false once every entry has it.
    bool prepare(qsizetype budget);
    // Whether the chat at `row` of the synced history holds `needle`. The history must have
    // been synced without deferring.
    bool contains(qsizetype row, const SearchNeedle &needle) const;
    qsizetype size() const { return m_entries.size(); }
    // Entries whose text is still to be made.
    qsizetype pending() const;

private:
    struct Entry {
        QString id;
        Utf8Text originalPrompt;
        Utf8Text refinedPrompt;
        QString model;
        QString title;
        // Version 1's tags, for their names.
        QList<Tag> tags;
        // The lower-cased texts joined by a character no one types, without the first input and
        // version 1 when `asciiPrompts`.
        QByteArray text;
        bool asciiPrompts = false;
        bool ready = false;
    };
    static bool sameSources(const Entry &entry, const HistoryItem &chat);
    static Entry makeEntry(const HistoryItem &chat);
    static void makeText(Entry &entry);

    QList<Entry> m_entries;
    qsizetype m_firstPending = 0; // no entry before it lacks its text
};

} // namespace quilltide
