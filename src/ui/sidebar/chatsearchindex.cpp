/*
 * Holds one entry per history row, with the chat's texts and a lower-cased copy to scan. sync()
 * rebuilds the list in history order and carries over entries whose sources are unchanged;
 * prepare() makes the missing copies, in batches if the caller wishes; contains() then searches
 * one row. Row numbers refer to the history last passed to sync().
 */
#include "ui/sidebar/chatsearchindex.h"

#include <algorithm>

namespace quilltide {

namespace {

// Shared text buffers are compared by identity: a changed text has been detached from ours.
bool same(const QString &a, const QString &b) {
    // Equal text in another buffer counts as changed, which costs a rebuilt entry but gives no
    // wrong result.
    return a.size() == b.size() && a.constData() == b.constData();
}

bool same(const Utf8Text &a, const Utf8Text &b) {
    return a.utf8().size() == b.utf8().size() && a.utf8().constData() == b.utf8().constData();
}

// The chat's own list is held, not a list of the names: that was one more block per chat.
bool sameTagNames(const QList<Tag> &a, const std::optional<QList<Tag>> &b) {
    // An unset tag list equals an empty one, just as makeEntry() stores it.
    const QList<Tag> none;
    const QList<Tag> &other = b ? *b : none;
    return std::equal(a.cbegin(), a.cend(), other.cbegin(), other.cend(),
                      [](const Tag &x, const Tag &y) { return x.name == y.name; });
}

// Keeps a match from running across two fields: model "ab" and title "cd" do not match "bc".
constexpr QChar kSeparator(u'\0');

} // namespace

bool ChatSearchIndex::sameSources(const Entry &entry, const HistoryItem &chat) {
    return same(entry.originalPrompt, chat.originalPrompt) &&
           same(entry.refinedPrompt, chat.refinedPrompt) && same(entry.model, chat.model) &&
           entry.title == chat.title.value_or(QString()) && sameTagNames(entry.tags, chat.tags);
}

// Leaves `text` empty and `ready` false; makeText() does the costly part later.
ChatSearchIndex::Entry ChatSearchIndex::makeEntry(const HistoryItem &chat) {
    return Entry{chat.id,
                 chat.originalPrompt,
                 chat.refinedPrompt,
                 chat.model,
                 chat.title.value_or(QString()),
                 chat.tags.value_or(QList<Tag>()),
                 {},
                 false};
}

namespace {

bool isAscii(const QByteArray &utf8) {
    // Plain char may be signed: without the cast, byte 0xC3 would be -61 and pass as ASCII.
    return std::all_of(utf8.cbegin(), utf8.cend(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

} // namespace

void ChatSearchIndex::makeText(Entry &entry) {
    // One prompt outside ASCII sends both into `text`, since contains() has a single flag for the
    // pair.
    entry.asciiPrompts =
        isAscii(entry.originalPrompt.utf8()) && isAscii(entry.refinedPrompt.utf8());
    QString text;
    if (!entry.asciiPrompts) {
        text.reserve(entry.originalPrompt.utf8().size() + entry.refinedPrompt.utf8().size() +
                     entry.model.size() + entry.title.size() + 8);
        text += entry.originalPrompt.toString();
        text += kSeparator;
        text += entry.refinedPrompt.toString();
        text += kSeparator;
    }
    text += entry.model;
    text += kSeparator;
    text += entry.title;
    for (const Tag &tag : std::as_const(entry.tags)) {
        text += kSeparator;
        text += tag.name;
    }
    entry.text = std::move(text).toLower().toUtf8();
    // The conversion reserves three bytes per character; the index keeps every chat's text.
    entry.text.squeeze();
    entry.ready = true;
}

void ChatSearchIndex::sync(const QList<HistoryItem> &history, bool deferText) {
    // Most changes touch one chat or move rows by one: try the same row first, then the id.
    QHash<QString, qsizetype> byId;
    bool indexed = false;
    QList<Entry> entries;
    entries.reserve(history.size());
    for (qsizetype row = 0; row < history.size(); ++row) {
        const HistoryItem &chat = history.at(row);
        const Entry *previous = nullptr;
        if (row < m_entries.size() && m_entries.at(row).id == chat.id) {
            previous = &m_entries.at(row);
        } else {
            // Built at most once per sync, at the first row whose id has moved. The positions stay
            // valid because `m_entries` is not replaced until the loop is done.
            if (!indexed) {
                byId.reserve(m_entries.size());
                for (qsizetype i = 0; i < m_entries.size(); ++i)
                    byId.insert(m_entries.at(i).id, i);
                indexed = true;
            }
            const auto found = byId.constFind(chat.id);
            if (found != byId.constEnd())
                previous = &m_entries.at(*found);
        }
        entries.append(previous && sameSources(*previous, chat) ? *previous : makeEntry(chat));
    }
    m_entries = std::move(entries);
    // Entries without text may now be at any row, so the search for them starts over.
    m_firstPending = 0;
    if (!deferText)
        prepare(m_entries.size());
}

// The budget counts texts made; entries that are ready are passed over for free.
bool ChatSearchIndex::prepare(qsizetype budget) {
    while (m_firstPending < m_entries.size() && budget > 0) {
        Entry &entry = m_entries[m_firstPending++];
        if (entry.ready)
            continue;
        makeText(entry);
        --budget;
    }
    // Moves past ready entries, so that the result is true only if real work is left.
    while (m_firstPending < m_entries.size() && m_entries.at(m_firstPending).ready)
        ++m_firstPending;
    return m_firstPending < m_entries.size();
}

qsizetype ChatSearchIndex::pending() const {
    return std::count_if(m_entries.cbegin() + m_firstPending, m_entries.cend(),
                         [](const Entry &entry) { return !entry.ready; });
}

bool ChatSearchIndex::contains(qsizetype row, const SearchNeedle &needle) const {
    const Entry &entry = m_entries.at(row);
    if (needle.isIn(entry.text))
        return true;
    // These prompts were left out of `text`, so they need a scan of their own.
    return entry.asciiPrompts && (needle.isInAscii(entry.originalPrompt.utf8()) ||
                                  needle.isInAscii(entry.refinedPrompt.utf8()));
}

} // namespace quilltide
