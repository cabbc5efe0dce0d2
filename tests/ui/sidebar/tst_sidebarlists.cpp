/*
 * Checks the sidebar's lists without opening a window: how titles are shortened, how day labels
 * are written, and which chats a filter lets through and in what order. The list tests build a
 * history with chat(), change fields where needed, and hand it with a filter and a ChatSearchIndex
 * to shown(), which runs ChatListBuilder::build and flattens the rows into strings for one
 * comparison. Several tests keep one index over many searches, so that object has to notice edits
 * made to the history in between.
 */
#include "ui/sidebar/chatlistbuilder.h"
#include "ui/sidebar/chatsearchindex.h"
#include "ui/sidebar/sidebartext.h"

#include <QDateTime>
#include <QLocale>
#include <QTest>

using namespace quilltide;

namespace {

// A timestamp of zero means "not given" and becomes the current time. The id is woven into both
// prompts, so a search for "of b" singles out chat b as long as a test leaves those prompts alone.
HistoryItem chat(const QString &id, qint64 timestamp = 0) {
    HistoryItem item;
    item.id = id;
    item.originalPrompt = QStringLiteral("input of ") + id;
    item.refinedPrompt = QStringLiteral("refined text of ") + id;
    item.model = QStringLiteral("llama3.2");
    item.timestamp = timestamp ? timestamp : QDateTime::currentMSecsSinceEpoch();
    return item;
}

// The ids of the chat rows, with "#<label>" for each day row.
QStringList shown(const QList<HistoryItem> &history, const ChatListFilter &filter,
                  ChatSearchIndex &index, const QDate &today = QDate::currentDate()) {
    QStringList out;
    // row.chat is a position in the history, not an id, so the ids must be looked up in the same
    // list the rows were built from.
    for (const ChatListRow &row : ChatListBuilder::build(history, filter, index, today))
        out << (row.kind == ChatListRow::Kind::Day ? QStringLiteral("#") + row.label
                                                   : history.at(row.chat).id);
    return out;
}

ChatListFilter searching(const QString &text) {
    ChatListFilter filter;
    filter.search = text;
    // Without day rows the result is the bare list of ids that the search let through.
    filter.grouped = false;
    return filter;
}

} // namespace

// A slot ending in _data runs before the slot of the same name and fills its rows. Its column
// names must match the names given to QFETCH.
class TestSidebarLists : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The limit is 30 UTF-16 units. A longer text is cut there, trimmed, and given three dots that
    // do not count towards the 30.
    void shortenedTitles_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        const QString thirty = QStringLiteral("abcdefghij").repeated(3);
        QTest::newRow("30 whole") << thirty << thirty;
        QTest::newRow("31 cut") << thirty + "k" << thirty + "...";
        // The first 30 units are 29 letters and digits plus the blank, and trimming leaves the 29
        // before the dots.
        QTest::newRow("blank at the cut is trimmed")
            << QStringLiteral("abcdefghijklmnopqrstuvwxyz123 tail")
            << "abcdefghijklmnopqrstuvwxyz123...";
        // The 33 units are cut to three blanks and 27 letters, and then the blanks go. Trimming
        // first would leave exactly 30 letters and no dots.
        QTest::newRow("leading blanks go when cut") << "   " + thirty << thirty.left(27) + "...";
        QTest::newRow("short keeps blanks")
            << QStringLiteral(" short ") << QStringLiteral(" short ");
        // An emoji counts two units.
        QTest::newRow("utf-16 units") << QString(QStringLiteral("😀").repeated(15) + "x")
                                      << QString(QStringLiteral("😀").repeated(15) + "...");
    }
    void shortenedTitles() {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QCOMPARE(SidebarText::shortened(text), shown);
    }

    // An empty title and a title without a value both give way to the first input, and a skill
    // without a name gives way to its description.
    void titlesFallBack() {
        HistoryItem item = chat("a");
        item.title = QString();
        QCOMPARE(SidebarText::chatTitle(item), QString("input of a"));
        item.title.reset();
        QCOMPARE(SidebarText::fullChatTitle(item), QString("input of a"));
        item.title = QStringLiteral("Named \"quoted\" 🎉");
        QCOMPARE(SidebarText::chatTitle(item), QString("Named \"quoted\" 🎉"));
        Skill skill;
        skill.description = QStringLiteral("Reviews pull requests for security problems");
        // The fallback is shortened as well: 30 units end inside the word "security".
        QCOMPARE(SidebarText::skillTitle(skill), QString("Reviews pull requests for secu..."));
        skill.name = QStringLiteral("pr-review");
        QCOMPARE(SidebarText::skillTitle(skill), QString("pr-review"));
    }

    void dayLabelsIgnoreTheLocale() {
        // A default-constructed QLocale copies the current default. It is put back at the end
        // because the default is shared by the whole process.
        const QLocale previous;
        // German writes May as "Mai", so a label that followed the default locale would fail the
        // last comparison.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        const QDate today(2025, 6, 1);
        QCOMPARE(SidebarText::dayLabel(today, today), QString("Today"));
        QCOMPARE(SidebarText::dayLabel(QDate(2025, 3, 5), today), QString("Mar 05, 2025"));
        // No "Yesterday".
        QCOMPARE(SidebarText::dayLabel(QDate(2025, 5, 31), today), QString("May 31, 2025"));
        QLocale::setDefault(previous);
    }

    void daysGroupInOrder() {
        ChatSearchIndex index;
        const QDate today = QDate::currentDate();
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        const QDate earlier = today.addDays(-40);
        // Nine in the morning leaves room for e2, one millisecond earlier, to fall on the same
        // day.
        const qint64 then = QDateTime(earlier, QTime(9, 0)).toMSecsSinceEpoch();
        const QString label = QLocale(QLocale::English).toString(earlier, "MMM dd, yyyy");
        // A chat out of time order joins the group its day opened.
        const QList<HistoryItem> history{chat("t1", now), chat("t2", now - 1), chat("e1", then),
                                         chat("t3", now - 2), chat("e2", then - 1)};
        ChatListFilter filter;
        QCOMPARE(shown(history, filter, index),
                 QStringList({"#Today", "t1", "t2", "t3", "#" + label, "e1", "e2"}));
        const auto rows = ChatListBuilder::build(history, filter, index, today);
        // Row 0 is the "Today" row and row 4 the second day row, after t1, t2 and t3. Only the
        // former opens the first group.
        QVERIFY(rows.first().firstGroup);
        QVERIFY(!rows.at(4).firstGroup);
        // An empty history gives no rows at all, not even a day row.
        QVERIFY(shown({}, filter, index).isEmpty());
    }

    void searchRules_data() {
        QTest::addColumn<QString>("search");
        QTest::addColumn<QStringList>("found");
        QTest::newRow("blank filters nothing") << "   " << QStringList{"a", "b", "c", "d"};
        QTest::newRow("capitals find small letters in the model") << "GPT" << QStringList{"b"};
        QTest::newRow("first input") << "INPUT OF C" << QStringList{"c"};
        QTest::newRow("refined text") << "refined text of a" << QStringList{"a"};
        QTest::newRow("title") << "quarterly" << QStringList{"d"};
        QTest::newRow("version 1 tag name") << "urgent" << QStringList{"a"};
        QTest::newRow("revision text is not searched") << "zebra" << QStringList{};
        QTest::newRow("revision tag is not searched") << "later-tag" << QStringList{};
        // The typed text is not trimmed: the leading blank must match too.
        QTest::newRow("untrimmed") << " of d" << QStringList{"d"};
        // Chat a's two prompts joined without a separator would read "input of arefined text of a"
        // and give a false hit.
        QTest::newRow("no match across fields") << "of arefined" << QStringList{};
        // Case is matched letter by letter: "SS" does not find "ß", while the next row shows that
        // "Ü" does find "ü".
        QTest::newRow("capitals beyond ASCII") << "ÜBER STRASSE" << QStringList{};
        QTest::newRow("small letters beyond ASCII") << "ÜBER straße" << QStringList{"c"};
        QTest::newRow("emoji") << "😀 end" << QStringList{"c"};
        // ASCII prompts are scanned as they are, in any case.
        QTest::newRow("small letters find capitals in a first input")
            << "notes" << QStringList{"d"};
        // In "caaab" the first "aa" is followed by another "a", so the scan must start again one
        // letter later to find "aab".
        QTest::newRow("a letter run") << "aab" << QStringList{"b"};
        QTest::newRow("a run longer than the text's") << "aaaa" << QStringList{};
        QTest::newRow("capitals across a blank") << "AB BA" << QStringList{"b"};
        QTest::newRow("at the very start") << "caa" << QStringList{"b"};
        QTest::newRow("at the very end") << "of a" << QStringList{"a"};
        // The search has 37 units, one more than the longest text, which is chat c's refined
        // prompt.
        QTest::newRow("longer than every text")
            << "refined text of a, and then some more" << QStringList{};
    }
    void searchRules() {
        QFETCH(QString, search);
        QFETCH(QStringList, found);
        QList<HistoryItem> history{chat("a"), chat("b"), chat("c"), chat("d")};
        history[0].tags = QList<Tag>{{"t1", "Urgent", QStringLiteral("#ef4444"), 1}};
        history[1].model = QStringLiteral("gpt-4o-mini");
        history[1].originalPrompt = QStringLiteral("cAaaB baaa");
        Revision revision;
        revision.id = "r1";
        // This text and the tag below occur nowhere else in the history, so a hit on them could
        // only come from searching revisions.
        revision.content = QStringLiteral("a zebra appears only here");
        revision.tags = QList<Tag>{{"t2", "later-tag", std::nullopt, 1}};
        history[2].revisions = {revision};
        history[2].refinedPrompt =
            history[2].refinedPrompt.toString() + QStringLiteral(" über Straße 😀 end");
        history[3].title = QStringLiteral("Quarterly report");
        history[3].originalPrompt = QStringLiteral("NOTES of D");
        ChatSearchIndex index;
        QCOMPARE(shown(history, searching(search), index), found);
    }

    void indexFollowsChangedChats() {
        // One index serves the whole test. The edits to a and b leave ids and timestamps alone, so
        // a changed chat has to be recognised by its contents.
        ChatSearchIndex index;
        QList<HistoryItem> history{chat("a"), chat("b")};
        // This search fills the index with the old texts, so the next one proves that they are
        // replaced.
        QCOMPARE(shown(history, searching("renamed"), index), QStringList{});
        history[1].title = QStringLiteral("Renamed");
        QCOMPARE(shown(history, searching("renamed"), index), QStringList{"b"});
        history[0].refinedPrompt = QStringLiteral("now about kites");
        QCOMPARE(shown(history, searching("kites"), index), QStringList{"a"});
        history[0].tags = QList<Tag>{{"t", "Kites", std::nullopt, 1}};
        // The refined text loses the word in the same step, so the next hit on "kites" must come
        // from the tag.
        history[0].refinedPrompt = QStringLiteral("changed");
        QCOMPARE(shown(history, searching("kites"), index), QStringList{"a"});
        // The index holds the chat's own tag list: a rename in place is seen.
        (*history[0].tags)[0].name = QStringLiteral("Gliders");
        QCOMPARE(shown(history, searching("gliders"), index), QStringList{"a"});
        QCOMPARE(shown(history, searching("kites"), index), QStringList{});
        // A new chat at the head and one dropped at the end.
        history.prepend(chat("new"));
        // Chat a moves from position 0 to 1 while the list still holds two chats, so its length
        // alone would not reveal the change.
        history.removeLast();
        QCOMPARE(shown(history, searching("input of"), index), QStringList({"new", "a"}));
    }

    // Texts made a slice at a time find what texts made at once find, and a search before
    // the last slice still sees every chat.
    void deferredTextsFindTheSame() {
        QList<HistoryItem> history;
        for (int n = 0; n < 25; ++n)
            history.append(chat(QStringLiteral("c%1").arg(n)));
        history[17].title = QStringLiteral("Needle");
        ChatSearchIndex index;
        // With true, sync() leaves the texts for later, so all 25 chats are pending.
        index.sync(history, true);
        QCOMPARE(index.pending(), 25);
        // The result tells whether texts are still waiting: 10 of 25 are made, 15 remain.
        QVERIFY(index.prepare(10));
        QCOMPARE(index.pending(), 15);
        // The search makes the 15 remaining texts itself, which is why nothing is pending
        // afterwards and prepare() returns false.
        QCOMPARE(shown(history, searching("needle"), index), QStringList{"c17"});
        QCOMPARE(index.pending(), 0);
        QVERIFY(!index.prepare(10));

        // Only changed chats wait for their text again.
        history[3].title = QStringLiteral("Needle too");
        index.sync(history, true);
        QCOMPARE(index.pending(), 1);
        QVERIFY(!index.prepare(1));
        QCOMPARE(shown(history, searching("needle"), index), QStringList({"c3", "c17"}));
    }

    void filtersCombine() {
        ChatSearchIndex index;
        QList<HistoryItem> history{chat("a"), chat("b"), chat("c")};
        history[0].folderId = QStringLiteral("f1");
        history[1].folderId = QStringLiteral("f1");
        Revision revision;
        revision.id = "r";
        revision.isBookmarked = true;
        history[1].revisions = {revision};
        history[2].isBookmarked = true;
        ChatListFilter folder;
        folder.grouped = false;
        folder.folderId = QStringLiteral("f1");
        QCOMPARE(shown(history, folder, index), QStringList({"a", "b"}));
        // Folder and search must both hold: f1 leaves a and b, and "of b" then leaves only b.
        folder.search = QStringLiteral("of b");
        QCOMPARE(shown(history, folder, index), QStringList({"b"}));
        ChatListFilter bookmarks;
        bookmarks.grouped = false;
        bookmarks.bookmarkedOnly = true;
        // A bookmarked revision lists its chat.
        QCOMPARE(shown(history, bookmarks, index), QStringList({"b", "c"}));
        ChatListFilter tagged;
        tagged.grouped = false;
        // An id without a chat in the history, such as "gone", adds no row.
        tagged.chatIds = QSet<QString>{"c", "gone"};
        QCOMPARE(shown(history, tagged, index), QStringList({"c"}));
    }
};

// These tests touch no widgets, so an application object without GUI is enough. The .moc include
// is needed because the Q_OBJECT class is defined in this .cpp.
QTEST_GUILESS_MAIN(TestSidebarLists)
#include "tst_sidebarlists.moc"
