#pragma once

#include <QString>

namespace quilltide {

class SqlSession;

namespace bench {

// The shape of a generated history: a heavy user's chats with prompt-sized texts (about
// 5.7 KB per chat with the defaults), tagged versions and optionally metered calls.
struct HistoryShape {
    int chats = 10000;
    int revisionsPerChat = 4;
    int tags = 24;
    int tagsPerVersion = 2;
    int analyticsRows = 0;
};

// Prompt-sized text that differs per row: "<kind> <n>: " and then words, `length` characters.
QString promptText(const char *kind, int n, int length);

// Fills a database whose schema is in place, in one transaction. Chat ids are "chat-%08d",
// revision ids "<chat>-r<n>", tag ids "tag-<n>" named "tag name <n>"; ten chats a day, the
// newest one ending now; every fifth chat bookmarked.
void generateHistory(SqlSession &session, const HistoryShape &shape);

// Creates `databaseFile` with the application's schema and fills it as above.
void generateHistoryFile(const QString &databaseFile, const HistoryShape &shape);

// The resident and peak resident memory of this process, in KiB.
qint64 residentKiB();
qint64 peakResidentKiB();

} // namespace bench
} // namespace quilltide
