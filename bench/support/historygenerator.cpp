/*
 * Fills a SQLite database with a made-up chat history for benchmarks and reads the process's own
 * memory figures from the Linux proc file system. The file variant opens the database through the
 * application's services, waits until it is ready, then hands the row generator to the database
 * service as a job. Texts, ids and tags derive from loop counters alone, so two runs with the same
 * shape differ only in the times of chats and revisions, which count back from the current clock.
 */
#include "historygenerator.h"

#include "awaittask.h"

#include "host/hostservices.h"
#include "host/sqlite/sqlitedatabaseservice.h"
#include "storage/historydatabase.h"

#include <QDateTime>
#include <QFile>

#include <memory>

namespace quilltide::bench {

namespace {

SqlValue integer(qint64 value) {
    return SqlValue(std::int64_t(value));
}

// Takes the first number after the field's name: "VmRSS:   5120 kB" is trimmed to "5120 kB" and
// gives 5120. The result is 0 when the file can't be opened or has no such field, so 0 means
// unknown.
qint64 statusKiB(const char *field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    // With the colon the name has to match whole, not just as the start of a longer one.
    const QByteArray prefix = QByteArray(field) + ':';
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').first().toLongLong();
    return 0;
}

} // namespace

// Adds whole sentences until the text is long enough and then cuts it, so the result has exactly
// `length` characters and may end mid-word. The number stays at the front, which keeps rows
// distinct as long as `length` covers it.
QString promptText(const char *kind, int n, int length) {
    QString result = QStringLiteral("%1 %2: ").arg(QLatin1String(kind)).arg(n);
    static const QString words = QStringLiteral(
        "Rewrite the following request as a precise prompt with context, objective, style, "
        "tone, audience and response format; keep every constraint the user gave. ");
    while (result.size() < length)
        result += words;
    result.truncate(length);
    return result;
}

void generateHistory(SqlSession &session, const HistoryShape &shape) {
    // One transaction saves a commit per row: the default shape makes 24 tags, 10,000 chats,
    // 40,000 revisions and 100,000 links.
    session.transaction([&] {
        for (int t = 0; t < shape.tags; ++t)
            session.execute(
                QStringLiteral(
                    "INSERT INTO tags (id, name, color, createdAt) VALUES ($1, $2, $3, $4)"),
                {QStringLiteral("tag-%1").arg(t), QStringLiteral("tag name %1").arg(t),
                 QStringLiteral("#3b82f6"), integer(t)});
        const QString insertChat = QStringLiteral(
            "INSERT INTO history (id, originalPrompt, refinedPrompt, title, model, timestamp, "
            "isBookmarked, bookmarkedAt, folderId, systemPromptId, systemPromptName) VALUES "
            "($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11)");
        const QString insertRevision = QStringLiteral(
            "INSERT INTO revisions (id, historyId, content, timestamp, model, isBookmarked, "
            "bookmarkedAt, inputPrompt, systemPromptId, systemPromptName, changeType) VALUES "
            "($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11)");
        const QString insertLink = QStringLiteral(
            "INSERT INTO version_tags (id, versionId, versionType, tagId, createdAt) VALUES "
            "($1, $2, $3, $4, $5)");
        qint64 link = 0;
        // The counter runs on across chats and revisions, which keeps link ids unique. Braced
        // values are evaluated left to right, so the first link gets id "link-0" and createdAt 1.
        // Without tags it must return early, as the remainder below would divide by zero.
        const auto tagVersion = [&](const QString &versionId, const char *type, int seed) {
            if (shape.tags == 0)
                return;
            // Steps of 7 spread a version's tags: with 24 tags, seed 20 gets tag-20 and, from 27 %
            // 24, tag-3. A version gets no tag twice while tagsPerVersion is at most the tag count
            // and that count is no multiple of 7.
            for (int k = 0; k < shape.tagsPerVersion; ++k)
                session.execute(
                    insertLink,
                    {QStringLiteral("link-%1").arg(link++), versionId, QString::fromLatin1(type),
                     QStringLiteral("tag-%1").arg((seed + k * 7) % shape.tags), integer(link)});
        };
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        for (int c = 0; c < shape.chats; ++c) {
            const QString chatId = QStringLiteral("chat-%1").arg(c, 8, 10, QLatin1Char('0'));
            // 8,640,000 ms is a tenth of a day. The product for 10,000 chats exceeds 32 bits,
            // hence the widening before it.
            const qint64 at = now - qint64(shape.chats - c) * 8'640'000;
            session.execute(insertChat,
                            {chatId, promptText("rough", c, 240), promptText("refined", c, 900),
                             QStringLiteral("Chat title %1").arg(c), QStringLiteral("gpt-4o-mini"),
                             integer(at), integer(c % 5 == 0),
                             c % 5 == 0 ? integer(at) : SqlValue(),
                             QStringLiteral("default-folder"), QStringLiteral("general-enhancer"),
                             QStringLiteral("General Enhancer")});
            tagVersion(chatId, "main", c);
            for (int r = 0; r < shape.revisionsPerChat; ++r) {
                const QString revisionId = chatId + QStringLiteral("-r%1").arg(r);
                // The text's number is c * 10 + r, so chat 3, revision 2 gets 32; it stays unique
                // up to ten revisions per chat. Revisions follow their chat at one-second steps.
                session.execute(insertRevision,
                                {revisionId, chatId, promptText("revision", c * 10 + r, 900),
                                 integer(at + 1000 * (r + 1)), QStringLiteral("gpt-4o"), integer(0),
                                 SqlValue(), promptText("input", c, 240),
                                 QStringLiteral("costar-framework"), QStringLiteral("COSTAR"),
                                 QStringLiteral("framework")});
                tagVersion(revisionId, "revision", c + r);
            }
        }
        const QString insertCall = QStringLiteral(
            "INSERT INTO prompt_analytics (id, historyId, inputTokens, outputTokens, totalTokens, "
            "model, provider, requestTime, responseTime, duration, cost, timestamp) VALUES "
            "($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12)");
        static const char *providers[] = {"openai", "anthropic", "groq", "openrouter", "ollama"};
        // Calls come in pairs per chat: 6 and 7 both name chat-00000003. Times start from a fixed
        // instant, 30 seconds apart, so unlike the chats' they are the same in every run. Every
        // fifth call is ollama's and costs nothing.
        for (int a = 0; a < shape.analyticsRows; ++a) {
            const qint64 at = 1'700'000'000'000 + qint64(a) * 30'000;
            session.execute(
                insertCall,
                {QStringLiteral("call-%1").arg(a),
                 QStringLiteral("chat-%1").arg(a / 2, 8, 10, QLatin1Char('0')),
                 integer(300 + a % 50), integer(600 + a % 70), integer(900 + a % 120),
                 QStringLiteral("model-%1").arg(a % 12), QString::fromLatin1(providers[a % 5]),
                 integer(at - 1500), integer(at), integer(1500 + a % 400),
                 a % 5 == 4 ? SqlValue(0.0) : SqlValue(0.0001 * (a % 13)), integer(at)});
        }
    });
}

void generateHistoryFile(const QString &databaseFile, const HistoryShape &shape) {
    HostServices services;
    auto service = std::make_unique<SqliteDatabaseService>(databaseFile);
    // The service moves into `services`, so this plain pointer is kept to reach it; it is valid
    // only while `services` lives.
    SqliteDatabaseService *db = service.get();
    services.registerDatabase(std::move(service));
    HistoryDatabase history(&services);
    test::await(history.getDb());
    // The job holds its own copy of the shape and so doesn't depend on the caller's reference.
    std::function<void(SqlSession &)> job = [shape](SqlSession &session) {
        generateHistory(session, shape);
    };
    test::await(db->run(std::move(job)));
    // Settled, so every reader finds the same file.
    test::await(db->execute(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"), {}));
}

qint64 residentKiB() {
    return statusKiB("VmRSS");
}

// The high-water mark since the process started; it doesn't fall when memory is freed.
qint64 peakResidentKiB() {
    return statusKiB("VmHWM");
}

} // namespace quilltide::bench
