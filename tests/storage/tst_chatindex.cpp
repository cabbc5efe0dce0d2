/*
 * Checks that ChatIndex look-ups stay right after the list they refer to has changed without the
 * index being told. A data row supplies a function that alters a four-chat list. The test first
 * asks for all four ids, so whatever the index remembers dates from the old list, then applies the
 * change and compares further look-ups with a plain scan.
 */
#include "storage/chatindex.h"

#include <QTest>

#include <algorithm>
#include <functional>

using namespace quilltide;

namespace {

QList<HistoryItem> chats(const QStringList &ids) {
    QList<HistoryItem> list;
    for (const QString &id : ids) {
        HistoryItem chat;
        chat.id = id;
        list.append(chat);
    }
    return list;
}

using Change = std::function<void(QList<HistoryItem> &)>;

} // namespace

class TestChatIndex : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The list changes behind the index's back, as the store changes its history; every
    // look-up afterwards must still name the chat's position, or -1 for one no longer listed.
    void followsTheListThroughChanges_data() {
        QTest::addColumn<Change>("change");
        QTest::newRow("unchanged") << Change([](QList<HistoryItem> &) {});
        QTest::newRow("new chat at the top") << Change(
            [](QList<HistoryItem> &list) { list.prepend(chats({QStringLiteral("n")}).first()); });
        QTest::newRow("chat deleted") << Change([](QList<HistoryItem> &list) { list.removeAt(1); });
        QTest::newRow("reordered in place")
            << Change([](QList<HistoryItem> &list) { std::reverse(list.begin(), list.end()); });
        // The size stays 4 and the other chats stay put, so an index that compared nothing but
        // sizes would still answer 2 for "c" instead of -1.
        QTest::newRow("one replaced by another, same size")
            << Change([](QList<HistoryItem> &list) { list[2].id = QStringLiteral("x"); });
        QTest::newRow("whole list replaced") << Change([](QList<HistoryItem> &list) {
            list = chats({QStringLiteral("d"), QStringLiteral("z"), QStringLiteral("a")});
        });
        QTest::newRow("emptied") << Change([](QList<HistoryItem> &list) { list.clear(); });
    }
    void followsTheListThroughChanges() {
        QFETCH(Change, change);
        QList<HistoryItem> list = chats(
            {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")});
        ChatIndex index;
        // Built on the first list, and asked about every chat of it.
        for (const HistoryItem &chat : std::as_const(list))
            index.find(list, chat.id);
        change(list);
        // Covers the first list, the ids the changes bring in and one that is never listed. For
        // the replaced list d, z, a the scan gives 0 for "d", 1 for "z", 2 for "a" and -1 for "b".
        for (const QString id : {"a", "b", "c", "d", "n", "x", "z", "missing"}) {
            qsizetype expected = -1;
            for (qsizetype at = 0; at < list.size(); ++at)
                if (list.at(at).id == id)
                    expected = at;
            QCOMPARE(index.find(list, id), expected);
        }
    }
};

QTEST_GUILESS_MAIN(TestChatIndex)
#include "tst_chatindex.moc"
