#include "awaittask.h"
#include "fakehostservices.h"
#include "tempdatadir.h"

#include "host/sqlite/sqlitedatabaseservice.h"
#include "storage/appstore.h"
#include "storage/historydatabase.h"
#include "storage/historywatch.h"
#include "storage/localstorage.h"

#include <QSignalSpy>
#include <QTest>

using namespace quilltide;
using namespace quilltide::test;

namespace {

// One process's view of the data folder: its own connection, as the window or the command
// line has.
struct Process {
    explicit Process(const TempDataDir &data)
        : host(data.path()) {
        host.services().registerDatabase(
            std::make_unique<SqliteDatabaseService>(data.paths().databaseFile()));
    }
    FakeHostServices host;
    HistoryDatabase database{&host.services()};
};

HistoryItem chat(const QString &id, qint64 timestamp) {
    HistoryItem item;
    item.id = id;
    item.originalPrompt = "input of " + id;
    item.refinedPrompt = "answer of " + id;
    item.title = "Title of " + id;
    item.model = "m";
    item.timestamp = timestamp;
    Revision revision;
    revision.id = id + "-r2";
    revision.content = "second answer of " + id;
    revision.inputPrompt = "second input of " + id;
    revision.timestamp = timestamp + 1;
    item.revisions.append(revision);
    return item;
}

} // namespace

class TestHistoryWatch : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { QTest::failOnWarning(QRegularExpression(QStringLiteral(".*"))); }

    // Chats another process stores show up in the running store, in their place by time, with
    // the tags they brought; the store's own chats are not doubled.
    void addsChatsStoredByAnotherProcess() {
        TempDataDir data;
        Process window(data);
        Process other(data);
        LocalStorage storage(data.paths().localStorageFile());
        AppStore store(storage, {}, &window.database, nullptr);
        await(other.database.saveHistoryItem(chat(QStringLiteral("oldest"), 1000)));
        await(store.loadHistory());
        const HistoryItem own = store.addToHistory(QStringLiteral("mine"), QStringLiteral("own"),
                                                   QStringLiteral("Own"), QStringLiteral("m"));
        await(store.waitForWrites());

        HistoryWatch watch(store, window.database, 20);
        QSignalSpy added(&watch, &HistoryWatch::chatsAdded);
        watch.start();
        QTest::qWait(100);
        QCOMPARE(added.count(), 0); // nothing new: no read of the chats
        QCOMPARE(store.state().history.size(), 2);

        QSignalSpy historyChanged(&store, &AppStore::historyChanged);
        // The link first: the chat is complete whenever the watch sees it.
        const Tag tag = await(other.database.createTag(QStringLiteral("MCP")));
        await(other.database.addTagToVersion(QStringLiteral("middle"), VersionType::main, tag.id));
        await(other.database.saveHistoryItem(chat(QStringLiteral("middle"), 2000)));
        QTRY_COMPARE(store.state().history.size(), 3);
        QTRY_COMPARE(added.count(), 1);
        QCOMPARE(added.first().first().toInt(), 1);
        QVERIFY(historyChanged.count() >= 1);
        QStringList order;
        for (const HistoryItem &item : store.state().history)
            order.append(item.id);
        QCOMPARE(order, (QStringList{own.id, "middle", "oldest"}));
        const HistoryItem *middle = store.getHistoryItem(QStringLiteral("middle"));
        QCOMPARE(middle->revisions.size(), 1);
        QVERIFY(!store.holdsRevisionTexts(QStringLiteral("middle")));
        QVERIFY(middle->tags && middle->tags->first().name == QStringLiteral("MCP"));
        QCOMPARE(store.state().tags.size(), 1);

        // The window's own writes do not make it look again.
        store.addToHistory(QStringLiteral("again"), QStringLiteral("own"), QStringLiteral("Own"),
                           QStringLiteral("m"));
        await(store.waitForWrites());
        QTest::qWait(100);
        QCOMPARE(added.count(), 1);
        QCOMPARE(store.state().history.size(), 4);

        // Opening the chat reads its revision texts as for any other.
        await(store.openChat(QStringLiteral("middle")));
        QCOMPARE(store.getHistoryItem(QStringLiteral("middle"))->revisions.first().content,
                 QStringLiteral("second answer of middle"));
    }
};

QTEST_GUILESS_MAIN(TestHistoryWatch)
#include "tst_historywatch.moc"
