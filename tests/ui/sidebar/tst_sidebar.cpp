/*
 * Runs the application window over fake host services and a database in a temporary directory, and
 * checks the sidebar with mouse clicks, key presses and menu actions. Results are read back from
 * the store, the list models, the stored settings and, in places, the database itself. A test
 * makes a TempDataDir, builds an App on it and waits for started(), because history, folders, tags
 * and skills load after the window is up. Parts of a list row are found by clickRow(), which
 * probes the row through the list's hitAt(). A restart is played by destroying one App and
 * building a second on the same directory, so the directory must outlive both.
 */
#include "awaittask.h"
#include "fakehostservices.h"
#include "loopbackhttpserver.h"
#include "tempdatadir.h"

#include "host/mainwindow.h"
#include "host/sqlite/sqlitedatabaseservice.h"
#include "refine/appcore.h"
#include "refine/refineworkspace.h"
#include "refine/skills/skillgenerator.h"
#include "storage/appstore.h"
#include "storage/historydatabase.h"
#include "storage/localstorage.h"
#include "ui/analytics/analyticsdashboard.h"
#include "ui/mainwindowcontent.h"
#include "ui/providers/providersettingsdialog.h"
#include "ui/settings/settingsdialog.h"
#include "ui/sidebar/chatlistmodel.h"
#include "ui/sidebar/clearhistorydialog.h"
#include "ui/sidebar/folderdialog.h"
#include "ui/sidebar/folderlistmodel.h"
#include "ui/sidebar/historysidebar.h"
#include "ui/sidebar/renamechatdialog.h"
#include "ui/sidebar/settingsmenu.h"
#include "ui/sidebar/sidebarchatsview.h"
#include "ui/sidebar/sidebarcollapse.h"
#include "ui/sidebar/sidebarlistpane.h"
#include "ui/sidebar/sidebarlistview.h"
#include "ui/sidebar/sidebarmainview.h"
#include "ui/sidebar/sidebarrail.h"
#include "ui/sidebar/sidebarsection.h"
#include "ui/skills/skillgeneratorview.h"
#include "ui/skills/skilloutputpanel.h"
#include "ui/tags/deletetagdialog.h"
#include "ui/tags/taglibrarydialog.h"
#include "ui/templates/templatemanagerdialog.h"
#include "ui/theme/themedialog.h"
#include "ui/theme/thememanager.h"
#include "ui/theme/themeoptionbutton.h"
#include "ui/workspace/appheader.h"
#include "ui/workspace/inputpane.h"
#include "ui/workspace/mainactionbutton.h"
#include "ui/workspace/modeswitch.h"
#include "ui/workspace/workspacetopbar.h"
#include "ui/workspace/workspaceview.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextCursor>
#include <QToolButton>

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>

using namespace quilltide;
using namespace quilltide::test;

namespace {

// Scripts a streamed chat completion as server-sent events: one event whose JSON holds the whole
// text at choices[0].delta.content, then the end marker. With "Filed chat" and "The refined
// prompt" the text is four lines: the title marker, the title, the prompt marker, the prompt.
ScriptedResponse answer(const QString &title, const QString &prompt) {
    // The title between the markers is what newChatInAFolderFilesTheNextChat later expects as the
    // row's text. Both values go into one arg() call, so a "%2" inside a title would stay as it is
    // and not be replaced by the prompt.
    const QString text = QStringLiteral("---TITLE---\n%1\n---PROMPT---\n%2").arg(title, prompt);
    // The brace depth decides the JSON shape: a list made of key and value pairs becomes an
    // object, another list an array. The extra pair of braces around the "delta" object is what
    // makes "choices" an array with one element.
    const nlohmann::json chunk = {{"choices", {{{"delta", {{"content", text.toStdString()}}}}}}};
    ScriptedResponse response;
    response.headers = {{"Content-Type", "text/event-stream"}};
    // The two line feeds make the empty line that ends a server-sent event; without it a reader
    // would go on waiting for more of the same event.
    response.chunks.append({"data: " + QByteArray::fromStdString(chunk.dump()) + "\n\n", 0});
    response.chunks.append({"data: [DONE]\n\n", 0});
    return response;
}

// Makes a chat to seed a database with, its prompts derived from the id: "old" gives "input old"
// and "refined old". The timestamp is in milliseconds since the epoch and decides the day group of
// the row. Callers change the model or add revisions before saving.
HistoryItem storedChat(const QString &id, const QString &title, qint64 timestamp) {
    HistoryItem chat;
    chat.id = id;
    chat.originalPrompt = QStringLiteral("input ") + id;
    chat.refinedPrompt = QStringLiteral("refined ") + id;
    chat.title = title;
    chat.model = QStringLiteral("llama3.2");
    chat.timestamp = timestamp;
    return chat;
}

// The application window over fake host services and a real database in `data`, which may
// be shared by two runs. `seed` writes to the database before the window starts.
struct App {
    // Members are destroyed in reverse order, so the host, declared first, goes last. The window
    // and its content, which work with its services, are gone by then; keep it above them.
    FakeHostServices host;
    // Stands in for a model provider on this machine. A test that sends a prompt points the
    // gateway setting at its address and queues an answer() first.
    LoopbackHttpServer server;
    // Given to the content at construction, so it is declared above the window to outlive it.
    // settingsMenuEntries also asks it for the version the menu should show.
    HostCommands commands;
    // Stays null when no seed function is given. Otherwise it is kept for the life of the App and
    // destroyed after the window, before the host it points to.
    std::unique_ptr<HistoryDatabase> seeder;
    // Declared after what it depends on, so it is destroyed before the seeder, the commands, the
    // server and the host.
    std::unique_ptr<MainWindow> window;
    // Handed to the window with setContent() and not deleted here. It can be used until the window
    // is destroyed, which includes the body of ~App().
    MainWindowContent *content = nullptr;

    // Builds in a fixed order: database service, seed, window. `data` is not kept, but its
    // directory holds the database file and the stored settings, so the caller must declare it
    // before the App.
    explicit App(TempDataDir &data, const std::function<void(HistoryDatabase &)> &seed = {})
        : host(data.path()) {
        // Has to come before the seeder and the content, since both reach the database through the
        // host's services.
        host.services().registerDatabase(
            std::make_unique<SqliteDatabaseService>(data.paths().databaseFile()));
        // An empty std::function counts as false. The window then starts on whatever the directory
        // holds: nothing for a new one, or what an earlier App left there.
        if (seed) {
            seeder = std::make_unique<HistoryDatabase>(&host.services());
            // The seed functions await their saves, so the chats are stored before the content
            // below begins to load the history.
            seed(*seeder);
        }
        window = std::make_unique<MainWindow>();
        content = new MainWindowContent(host.services(), commands, data.paths());
        window->setContent(content);
        // At this width the sidebar starts shown; narrowWindowsFoldTheSidebar places the limit
        // between 799 and 800.
        window->setGeometry(0, 0, 1400, 600);
        window->show();
    }
    // Waits for pending store writes and analytics while the window and the database service still
    // exist. Without this a write could be cut off at teardown, and a second App on the same
    // directory could miss the change.
    ~App() {
        await(store().waitForWrites());
        // The content can be without a workspace, and then there are no analytics to wait for.
        if (content->workspace())
            await(content->workspace()->waitForAnalytics());
    }

    // Waits first for the window to be exposed, then for the four loaded flags, which turn true on
    // an empty database as well. Returns false if a wait times out, so tests wrap it in QVERIFY
    // and stop before clicking rows that are not there.
    bool started() {
        return QTest::qWaitForWindowExposed(window.get()) && QTest::qWaitFor([this] {
                   const AppState &s = store().state();
                   return s.historyLoaded && s.foldersLoaded && s.tagsLoaded && s.skillsLoaded;
               });
    }
    AppStore &store() const { return content->core().store(); }
    HistorySidebar &sidebar() const { return *content->sidebar(); }
    SidebarMainView &main() const { return *sidebar().mainView(); }
    // The rows of a list as a screen reader reads them.
    static QStringList rowNames(SidebarListView *list) {
        QStringList names;
        // Can be null, which the loop's condition covers: the result is then an empty list and the
        // caller's comparison fails instead of the test crashing.
        QAccessibleInterface *view = QAccessible::queryAccessibleInterface(list);
        // Header cells of an item view count among its accessible children, so they are left out
        // by role. What remains follows the row order and includes badges: "Fresh idea, llama3.2"
        // here is plain "Fresh idea" in rows().
        for (int i = 0; view && i < view->childCount(); ++i)
            if (QAccessibleInterface *child = view->child(i);
                child && child->role() != QAccessible::ColumnHeader &&
                child->role() != QAccessible::RowHeader)
                names << child->text(QAccessible::Name);
        return names;
    }
    // The display texts of a list's rows (day labels included).
    static QStringList rows(SidebarListView *list) {
        QStringList texts;
        // Reads the model and not the view, so rows scrolled out of sight are included and no
        // layout is needed.
        for (int row = 0; row < list->model()->rowCount(); ++row)
            texts << list->model()->index(row, 0).data().toString();
        return texts;
    }
    // Replaces the field's text through key events, as a user would. The filter does not follow at
    // once, so callers wait with searchApplied() before they look at the rows.
    void search(const QString &text) {
        QLineEdit *field = sidebar().searchField();
        field->setFocus();
        field->selectAll();
        // Typing an empty string sends no key at all, so the selected text has to be deleted by a
        // key of its own.
        if (text.isEmpty())
            QTest::keyClick(field, Qt::Key_Backspace);
        else
            QTest::keyClicks(field, text);
    }
    // Waits until the typed text has become the list's filter. The comparison is exact and
    // untrimmed: three spaces are expected back as three spaces.
    bool searchApplied(const QString &text) {
        return QTest::qWaitFor([&] { return sidebar().appliedSearch() == text; });
    }
    // Creates a folder inside the host and waits for it.
    Folder folder(const QString &name) {
        // The store puts a new folder at the end of its list, so after the wait last() is the one
        // just made. It is returned by value, and later renames in the store do not change the
        // caller's copy.
        await(store().createFolder(name));
        return store().state().folders.last();
    }
};

// Clicks the part of `row` that stands for `target`, found by probing the row.
bool clickRow(SidebarListView *list, int row, RowHit::Target target, const QString &tagId = {}) {
    const QModelIndex index = list->model()->index(row, 0);
    // A row out of sight has no point in the viewport to click, so it is scrolled in before its
    // rectangle is taken.
    list->scrollTo(index);
    const QRect rect = list->visualRect(index);
    // Probes a grid inside the row, every 3 pixels down and every 2 across, starting 2 pixels from
    // the edge. A target at least 3 high and 2 wide, clear of the row's edges, cannot fall between
    // the points. The first hit, topmost and then leftmost, is clicked.
    for (int y = rect.top() + 2; y < rect.bottom(); y += 3)
        for (int x = rect.left() + 2; x < rect.right(); x += 2) {
            const RowHit hit = list->hitAt(index, QPoint(x, y));
            // An empty tagId accepts whichever tag is hit, which suits the tag list with its one
            // tag per row. A chat row can carry several chips, so there the id picks one.
            if (hit.target == target && (tagId.isEmpty() || hit.tagId == tagId)) {
                // Item views take their mouse events on the viewport, and visualRect() gives
                // coordinates in it, so the click goes there and not to the list itself.
                QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(x, y));
                return true;
            }
        }
    // Reached when no probed point matches, for instance when the row has no such button or does
    // not exist and its rectangle is empty. Callers put the result in QVERIFY, so the test stops
    // there.
    return false;
}

// Finds the first row with exactly this text, or -1. Day labels are rows too, so a chat's row
// number is one more than its place in the group when a label stands above it.
int rowOfText(SidebarListView *list, const QString &text) {
    for (int row = 0; row < list->model()->rowCount(); ++row)
        if (list->model()->index(row, 0).data().toString() == text)
            return row;
    return -1;
}

// Matches the whole text, including what follows a tab: the entry "Home\t✓" is not found as
// "Home". Returns null for a null menu or when no entry has the text.
QAction *actionNamed(QMenu *menu, const QString &text) {
    if (!menu)
        return nullptr;
    for (QAction *action : menu->actions())
        if (action->text() == text)
            return action;
    return nullptr;
}

// Separators become "--", so comparing one list checks the entries, their order and their grouping
// together.
QStringList actionTexts(QMenu *menu) {
    QStringList texts;
    for (QAction *action : menu->actions())
        texts << (action->isSeparator() ? QStringLiteral("--") : action->text());
    return texts;
}

// Where `widget` sits in the coordinates of `of`.
QRect rectIn(const QWidget *widget, const QWidget *of) {
    // `of` must be a parent of `widget`, directly or further up, as mapTo() demands.
    return QRect(widget->mapTo(of, QPoint(0, 0)), widget->size());
}

// Checks first that the button can be clicked, because a click on a hidden or disabled one would
// pass without effect and the test would fail later with less to go on. QVERIFY2 leaves this
// helper and not the calling test; the failure is recorded all the same.
void click(QAbstractButton *button) {
    QVERIFY2(button->isVisible() && button->isEnabled(), qPrintable(button->text()));
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
}

} // namespace

// Qt Test runs these slots in the order they stand. Each test makes its own TempDataDir and App,
// so no stored data passes from one to the next. What they do share is the QApplication with its
// font and style sheet.
class TestSidebar : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs before each test and each data row. It has to, because the setting made by
    // failOnWarning() is dropped when a test function ends. The pattern matches a warning that
    // does not begin with the excepted words, and a match fails the test.
    void init() {
        // Menus offscreen: the plugin cannot raise windows or grab the keyboard.
        QTest::failOnWarning(
            QRegularExpression(QStringLiteral("^(?!This plugin does not support ).*")));
    }

    // Two seeded chats, one from today and one three days old with a revision, are enough to check
    // the day groups, the search, opening by mouse and by key, and the three texts for an empty
    // list.
    void mainViewGroupsSearchesAndOpens() {
        TempDataDir data;
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        const QDate earlier = QDate::currentDate().addDays(-3);
        // Ten in the morning is well away from midnight, so the revision, one millisecond later,
        // falls on the same day.
        const qint64 then = QDateTime(earlier, QTime(10, 0)).toMSecsSinceEpoch();
        App app(data, [&](HistoryDatabase &db) {
            HistoryItem old = storedChat("old", "Older plan", then);
            // "gpt" occurs in this model name and nowhere in the titles or prompts, so a search
            // for it shows that the model is searched too.
            old.model = QStringLiteral("gpt-4o-mini");
            Revision revision;
            revision.id = QStringLiteral("rev");
            revision.content = QStringLiteral("only the revision says zebra");
            revision.timestamp = then + 1;
            old.revisions = {revision};
            await(db.saveHistoryItem(old));
            await(db.saveHistoryItem(storedChat("new", "Fresh idea", now)));
        });
        QVERIFY(app.started());
        SidebarListView *list = app.main().promptList();
        // The label is English whatever the machine's locale, so the expected text is made with an
        // English locale and not the default one.
        const QString day = QLocale(QLocale::English).toString(earlier, "MMM dd, yyyy");
        // Newest first, with a label above each day. Later steps count on these positions: row 1
        // is "Fresh idea" and row 3 is "Older plan".
        QCOMPARE(App::rows(list), QStringList({"Today", "Fresh idea", day, "Older plan"}));
        // Screen readers get the rows, with their badges in words.
        QCOMPARE(App::rowNames(list), QStringList({"Today", "Fresh idea, llama3.2", day,
                                                   "Older plan, 2 versions, gpt-4o-mini"}));
        QCOMPARE(app.sidebar().width(), HistorySidebar::kWidth);
        // The load's freed memory is handed back once the loaded history is indexed.
        QTRY_COMPARE(app.host.process().releases, 1);

        // The typed text applies once it has rested.
        app.search("GPT");
        // Must stand directly after the typing: it shows the filter still empty while the field
        // already holds "GPT".
        QCOMPARE(app.sidebar().appliedSearch(), QString());
        QVERIFY(app.searchApplied("GPT"));
        // Letter case does not matter, since "GPT" finds "gpt-4o-mini". The "Today" label goes
        // with its last matching chat, so no empty group is left.
        QCOMPARE(App::rows(list), QStringList({day, "Older plan"}));
        app.search("zebra");
        QVERIFY(app.searchApplied("zebra"));
        // "zebra" stands in the revision's content and in neither title nor main prompt, so the
        // empty list shows that the search does not reach into revisions.
        QVERIFY(app.main().promptPane()->showsEmptyText());
        QCOMPARE(app.main().promptPane()->emptyText(), QString("No results"));
        QCOMPARE(app.main().promptPane()->emptyHint(), QString("Try a different search"));
        app.search("   ");
        QVERIFY(app.searchApplied("   "));
        // A search of spaces is applied as typed but filters nothing out. chatCount() leaves the
        // day labels out: 2 chats here, in a list of 4 rows.
        QCOMPARE(app.main().promptModel()->chatCount(), 2);
        // The clear button empties the field.
        QAction *clear = app.sidebar().searchField()->findChild<QAction *>("clearSearch");
        // The action exists from the start and is shown or hidden with the text, so both its
        // presence and its visibility are checked.
        QVERIFY(clear && clear->isVisible());
        clear->trigger();
        QVERIFY(app.sidebar().searchField()->text().isEmpty());
        QVERIFY(!clear->isVisible());
        // Clearing goes through the same delay as typing. Row 3 exists again after this wait, and
        // the next click needs it.
        QVERIFY(app.searchApplied(QString()));

        // A click on the row, or Enter on it, hands the chat to the workspace.
        QVERIFY(clickRow(list, 3, RowHit::Target::Row));
        QTRY_COMPARE(app.content->workspace()->activeChatId(), std::optional<QString>("old"));
        list->setFocus();
        // Making the row current does not open it; the Enter key that follows does. Chat "old" is
        // still active at this point, so the change to "new" can be told apart.
        list->setCurrentIndex(list->model()->index(1, 0));
        QTest::keyClick(list, Qt::Key_Return);
        QTRY_COMPARE(app.content->workspace()->activeChatId(), std::optional<QString>("new"));

        // With no chats at all.
        app.store().clearHistory();
        QCOMPARE(app.main().promptPane()->emptyText(), QString("No history yet"));
        QCOMPARE(app.main().promptPane()->emptyHint(),
                 QString("Start refining prompts to build history"));
        app.search("   ");
        // The empty text depends on whether the field holds anything, not on whether it filters:
        // three spaces turn "No history yet" into "No results".
        QTRY_COMPARE(app.main().promptPane()->emptyText(), QString("No results"));
        // Later changes of the history are small: no further release.
        QCOMPARE(app.host.process().releases, 1);
    }

    // Goes through the row menu of a single chat: bookmark, move between projects, rename, delete.
    // The chat is row 1 throughout, because row 0 is the label "Today".
    void chatMenuActsOnTheChat() {
        TempDataDir data;
        App app(data);
        QVERIFY(app.started());
        // The empty title is deliberate: the rename dialog further down has to fall back to the
        // first input.
        const HistoryItem chat = app.store().addToHistory(
            QStringLiteral("first input"), QStringLiteral("v1"), QString(), QStringLiteral("m"));
        SidebarListView *list = app.main().promptList();
        QVERIFY(clickRow(list, 1, RowHit::Target::More));
        QMenu *menu = app.sidebar().rowMenu();
        QVERIFY(menu);
        QTRY_VERIFY(menu->isVisible());
        QCOMPARE(actionTexts(menu),
                 QStringList({"Bookmark", "Rename", "Move to Project", "--", "Delete"}));
        QMenu *move = actionNamed(menu, "Move to Project")->menu();
        // The store already has its default folder here, but that one is not offered, so the
        // submenu holds a disabled line in place of an empty list.
        QCOMPARE(actionTexts(move), QStringList{"No projects available"});
        QVERIFY(!move->actions().first()->isEnabled());
        actionNamed(menu, "Bookmark")->trigger();
        QVERIFY(app.store().getHistoryItem(chat.id)->isBookmarked);
        // trigger() runs an action without closing its menu. The popup is closed by hand so that
        // it does not catch the next click on the list.
        menu->close();

        // Folders: never the default one; a check mark at the chat's own.
        const Folder work = app.folder("Work");
        const Folder home = app.folder("Home");
        // The menu is opened again after each change, since its entries depend on the chat's
        // state: "Bookmark" has become "Remove bookmark", and the submenu now has folders.
        QVERIFY(clickRow(list, 1, RowHit::Target::More));
        menu = app.sidebar().rowMenu();
        QCOMPARE(actionNamed(menu, "Remove bookmark")->text(), QString("Remove bookmark"));
        move = actionNamed(menu, "Move to Project")->menu();
        QCOMPARE(actionTexts(move), QStringList({"Work", "Home"}));
        actionNamed(move, "Home")->trigger();
        // The move is finished asynchronously, so this check retries, while the bookmark above
        // could be read straight away.
        QTRY_COMPARE(app.store().getHistoryItem(chat.id)->folderId, std::optional(home.id));
        menu->close();
        QVERIFY(clickRow(list, 1, RowHit::Target::More));
        move = actionNamed(app.sidebar().rowMenu(), "Move to Project")->menu();
        // The tab puts the check mark in the column QMenu keeps for shortcuts. "Remove from
        // project" and its separator appear because the chat is now in a folder other than the
        // default one.
        QCOMPARE(actionTexts(move), QStringList({"Work", "Home\t✓", "--", "Remove from project"}));
        // Out of the project, back where new chats go.
        actionNamed(move, "Remove from project")->trigger();
        const Folder *fallback = app.store().getDefaultFolder();
        // Allows for a store without a default folder, in which case the chat ends with no folder
        // at all.
        QTRY_COMPARE(app.store().getHistoryItem(chat.id)->folderId,
                     fallback ? std::optional(fallback->id) : std::nullopt);
        app.sidebar().rowMenu()->close();
        QVERIFY(clickRow(list, 1, RowHit::Target::More));
        move = actionNamed(app.sidebar().rowMenu(), "Move to Project")->menu();
        // In the default folder the chat counts as being in no project, so both the check mark and
        // the entry for removing it are gone.
        QCOMPARE(actionTexts(move), QStringList({"Work", "Home"}));
        app.sidebar().rowMenu()->close();

        // Rename on an untitled chat starts from its first input.
        QVERIFY(clickRow(list, 1, RowHit::Target::More));
        actionNamed(app.sidebar().rowMenu(), "Rename")->trigger();
        RenameChatDialog *rename = app.sidebar().renameDialog();
        QTRY_VERIFY(rename->isVisible());
        QCOMPARE(rename->field()->text(), QString("first input"));
        QCOMPARE(rename->focusWidget(), rename->field());
        rename->field()->setText("   ");
        // Return on a blank name must leave the dialog open and the title untouched.
        QTest::keyClick(rename->field(), Qt::Key_Return);
        QVERIFY(rename->isVisible());
        // The title is present but empty, which is not the same as std::nullopt: addToHistory()
        // was given an empty string.
        QCOMPARE(app.store().getHistoryItem(chat.id)->title, std::optional<QString>(QString()));
        rename->field()->setText("first input");
        click(rename->renameButton());
        QVERIFY(!rename->isVisible());
        // Accepting the suggested text unchanged still stores it, so the chat now has a real title
        // and no longer borrows its input.
        QCOMPARE(app.store().getHistoryItem(chat.id)->title, std::optional<QString>("first input"));
        // Quotes and emoji are kept as typed; the row shows them.
        QVERIFY(clickRow(list, 1, RowHit::Target::More));
        actionNamed(app.sidebar().rowMenu(), "Rename")->trigger();
        QTRY_VERIFY(rename->isVisible());
        rename->field()->setText(QStringLiteral("  \"Launch\" plan 🚀  "));
        // Key_Enter is the key of the number pad and Key_Return the main one; the dialog has to
        // take both. The outer spaces are trimmed, while the quotes and the emoji stay.
        QTest::keyClick(rename->field(), Qt::Key_Enter);
        QCOMPARE(app.store().getHistoryItem(chat.id)->title,
                 std::optional<QString>(QStringLiteral("\"Launch\" plan 🚀")));
        QCOMPARE(App::rows(list).at(1), QStringLiteral("\"Launch\" plan 🚀"));
        await(app.store().waitForWrites());
        // Reads through a second HistoryDatabase, so the title comes from the database and not
        // from the store's memory. That is why the pending writes are awaited first. The temporary
        // object lives to the end of the statement, past the await.
        const auto stored = await(HistoryDatabase(&app.host.services()).getAllHistory());
        QCOMPARE(stored.first().title, std::optional<QString>(QStringLiteral("\"Launch\" plan 🚀")));

        // Delete acts at once.
        QVERIFY(clickRow(list, 1, RowHit::Target::More));
        actionNamed(app.sidebar().rowMenu(), "Delete")->trigger();
        // No dialog asks first, and the store's history is empty as soon as the action returns, so
        // the check does not retry.
        QVERIFY(app.store().state().history.isEmpty());
        Q_UNUSED(work);
    }

    // A chat belongs in the bookmark list if its own flag or that of a revision is set. The
    // revision is bookmarked first, then the chat's own flag is switched on and off, and the row
    // has to stay through it.
    void bookmarksKeepRevisionOnlyChats() {
        TempDataDir data;
        App app(data);
        QVERIFY(app.started());
        SidebarListPane *pane = app.main().bookmarkPane();
        QVERIFY(pane->showsEmptyText());
        QCOMPARE(pane->emptyText(), QString("No bookmarks yet"));
        const HistoryItem chat = app.store().addToHistory("in", "v1", "Starred revision", "m");
        app.store().addRevision(chat.id, "v2", "m", "in", {}, {}, ChangeType::rerun);
        // The index picks a version, here the added revision. The chat's own isBookmarked is still
        // off afterwards, which is why the first click on the star turns it on.
        app.store().toggleBookmark(chat.id, 1);
        QCOMPARE(App::rows(pane->list()), QStringList{"Starred revision"});
        // The star bookmarks version 1: the chat stays listed either way.
        QVERIFY(clickRow(pane->list(), 0, RowHit::Target::Star));
        QVERIFY(app.store().getHistoryItem(chat.id)->isBookmarked);
        QCOMPARE(App::rows(pane->list()), QStringList{"Starred revision"});
        QVERIFY(clickRow(pane->list(), 0, RowHit::Target::Star));
        QVERIFY(!app.store().getHistoryItem(chat.id)->isBookmarked);
        QCOMPARE(App::rows(pane->list()), QStringList{"Starred revision"});
        QVERIFY(clickRow(pane->list(), 0, RowHit::Target::Row));
        QTRY_COMPARE(app.content->workspace()->activeChatId(), std::optional(chat.id));
    }

    // One FolderDialog object serves creating, renaming and deleting, and the pointer taken at the
    // first opening is used to the end. Names are refused in three ways: blank, "Default", and the
    // name of another folder.
    void folderDialogRules() {
        TempDataDir data;
        App app(data);
        QVERIFY(app.started());
        QCOMPARE(app.main().folderPane()->emptyText(), QString("No folders yet"));
        QVERIFY(app.main().folderPane()->showsEmptyText());
        click(app.main().newFolderButton());
        FolderDialog *dialog = app.sidebar().folderDialog();
        QTRY_VERIFY(dialog->isVisible());
        QCOMPARE(dialog->windowTitle(), QString("Create New Folder"));
        QCOMPARE(dialog->focusWidget(), dialog->field());
        QVERIFY(!dialog->confirmButton()->isEnabled());
        QTest::keyClicks(dialog->field(), "   ");
        QVERIFY(!dialog->confirmButton()->isEnabled());
        // The Return key must not get past the disabled button: a blank name leaves the dialog
        // open.
        QTest::keyClick(dialog->field(), Qt::Key_Return);
        QVERIFY(dialog->isVisible());

        // "Default" in any letter case is taken.
        dialog->field()->setText(" dEfAuLt ");
        // Outer spaces and letter case are ignored in the comparison, so " dEfAuLt " counts as
        // "Default".
        QTest::keyClick(dialog->field(), Qt::Key_Return);
        // alert() can be null until there has been something to report, so the pointer is tested
        // before its visibility.
        QTRY_VERIFY(dialog->alert() && dialog->alert()->isVisible());
        QCOMPARE(dialog->alert()->text(), QString(FolderDialog::kDuplicateAlert));
        dialog->alert()->accept();
        QVERIFY(dialog->isVisible());
        // The text stays as typed, spaces included, so it can be corrected without typing it
        // again.
        QCOMPARE(dialog->field()->text(), QString(" dEfAuLt "));
        // The one folder is the default one. It is in the store from the start, yet the folder
        // list counts as empty, because the list leaves it out.
        QCOMPARE(app.store().state().folders.size(), 1);

        // The piece is 30 UTF-16 units long, the emoji counting as two. Three of them less the
        // trimmed last space make 89, and the name must come back whole, with its quotes.
        const QString longName =
            QStringLiteral("A \"very\" long project name 🚀 ").repeated(3).trimmed();
        dialog->field()->setText("  " + longName + " ");
        click(dialog->confirmButton());
        // The default folder and the new one make 2.
        QTRY_COMPARE(app.store().state().folders.size(), 2);
        QVERIFY(!dialog->isVisible());
        QCOMPARE(app.store().state().folders.last().name, longName);
        app.folder("Alpha");
        // Created folders come last, whatever their names.
        QCOMPARE(App::rows(app.main().folderList()), QStringList({longName, "Alpha"}));

        // Rename: its own name in other letter case is fine, another folder's is not.
        SidebarListView *folders = app.main().folderList();
        // Row 0 is the long name and row 1 "Alpha"; the default folder takes up no row.
        QVERIFY(clickRow(folders, 1, RowHit::Target::More));
        actionNamed(app.sidebar().rowMenu(), "Rename")->trigger();
        QTRY_VERIFY(dialog->isVisible());
        QCOMPARE(dialog->windowTitle(), QString("Rename Folder"));
        QCOMPARE(dialog->field()->text(), QString("Alpha"));
        // Differs from the other folder's name in letter case alone and is still refused.
        dialog->field()->setText(longName.toUpper());
        QTest::keyClick(dialog->field(), Qt::Key_Return);
        QTRY_VERIFY(dialog->alert() && dialog->alert()->isVisible());
        dialog->alert()->accept();
        // The folder being renamed is left out of the comparison, or changing the case of its own
        // name would be impossible.
        dialog->field()->setText("ALPHA");
        QTest::keyClick(dialog->field(), Qt::Key_Return);
        QTRY_COMPARE(app.store().state().folders.last().name, QString("ALPHA"));
        QVERIFY(!dialog->isVisible());
        QTRY_COMPARE(App::rows(folders).last(), QString("ALPHA"));
    }

    // The rows cover the wording for none, one and several: 1 takes "item", while 0 and 2 take
    // "items". The texts are trimmed before they are compared, so a space at the end makes no
    // difference.
    void deletingAFolder_data() {
        QTest::addColumn<int>("chats");
        QTest::addColumn<QString>("items");
        QTest::newRow("none") << 0 << "0 history items";
        QTest::newRow("one") << 1 << "1 history item ";
        QTest::newRow("two") << 2 << "2 history items";
    }
    // Deletes a folder with 0, 1 or 2 chats in it while one more chat lies outside. The dialog
    // must count the folder's own chats, and the one outside must keep its folder.
    void deletingAFolder() {
        QFETCH(int, chats);
        QFETCH(QString, items);
        TempDataDir data;
        App app(data);
        QVERIFY(app.started());
        const Folder folder = app.folder("Drafts");
        // New chats are filed in the selected folder, so selecting "Drafts" first puts the loop's
        // chats there.
        app.store().selectFolder(folder.id);
        for (int i = 0; i < chats; ++i)
            app.store().addToHistory("in", "out", QStringLiteral("Chat %1").arg(i), "m");
        const HistoryItem outside = app.store().addToHistory("in", "out", "Elsewhere", "m");
        // This chat was also created while "Drafts" was selected, so it has to be moved out before
        // the counts are right.
        await(app.store().moveHistoryToFolder(outside.id, defaultFolderId));
        await(app.store().waitForWrites());
        // Row 0 is "Drafts", as the default folder is not in the model. The chat moved out is not
        // counted.
        QCOMPARE(app.main().folderModel()->countAt(0), chats);

        QVERIFY(clickRow(app.main().folderList(), 0, RowHit::Target::More));
        actionNamed(app.sidebar().rowMenu(), "Delete")->trigger();
        FolderDialog *dialog = app.sidebar().folderDialog();
        QTRY_VERIFY(dialog->isVisible());
        QCOMPARE(dialog->windowTitle(), QString("Delete Folder"));
        QCOMPARE(dialog->accessibleDescription(),
                 QStringLiteral("This will permanently delete the folder \"Drafts\" and move %1 "
                                "to the default folder. This action cannot be undone.")
                     .arg(items.trimmed()));
        QCOMPARE(dialog->checkBox()->text(),
                 QStringLiteral("I understand that this will move %1 to the default folder")
                     .arg(items.trimmed()));
        QVERIFY(!dialog->checkBox()->isChecked());
        // Deleting cannot be undone, so the dialog opens with its box clear and its button
        // disabled.
        QVERIFY(!dialog->confirmButton()->isEnabled());
        // The long label wraps inside the dialog rather than being cut at its edge; a click
        // on the label ticks the box.
        QCheckBox *check = dialog->checkBox();
        // heightForWidth() tells how tall the wrapped label must be at the current width. The
        // check retries because the layout settles only after the dialog is shown.
        QTRY_VERIFY(check->height() >= check->heightForWidth(check->width()));
        QVERIFY(rectIn(check, dialog).right() < dialog->width());
        // A box taller than its label needs is accepted only when the label is too long for one
        // line.
        QVERIFY(check->fontMetrics().horizontalAdvance(check->text()) > check->width() - 20 ||
                check->height() <= check->heightForWidth(check->width()));
        // The point lies near the right end of the first line, far from the box itself, so it is
        // the label that takes the click.
        QTest::mouseClick(check, Qt::LeftButton, {}, QPoint(check->width() - 30, 8));
        QVERIFY(check->isChecked());
        // Cleared again to show that the button follows the box in both directions and does not
        // stay enabled after the first tick.
        check->setChecked(false);
        QVERIFY(!dialog->confirmButton()->isEnabled());
        dialog->checkBox()->setChecked(true);
        click(dialog->confirmButton());
        QTRY_VERIFY(!dialog->isVisible());
        QVERIFY(app.store().state().folders.size() == 1);
        // Its chats lose their folder; the selected folder falls back to the default one.
        for (const HistoryItem &chat : app.store().state().history)
            QCOMPARE(chat.folderId, chat.id == outside.id ? std::optional<QString>(defaultFolderId)
                                                          : std::nullopt);
        // "Drafts" was selected when it was deleted. The selection must move on, or the next chat
        // would be filed under a folder that no longer exists.
        QCOMPARE(app.store().state().selectedFolderId, std::optional<QString>(defaultFolderId));
        QVERIFY(app.main().folderPane()->showsEmptyText());
    }

    // An error from the database must reach the user and leave the dialog ready for another try.
    void failedDeleteKeepsTheDialog() {
        TempDataDir data;
        App app(data);
        QVERIFY(app.started());
        // The database refuses the default folder.
        FolderDialog *dialog = app.sidebar().folderDialog();
        // Opened directly, since the folder list does not show the default folder and so has no
        // row menu for it.
        await(dialog->openDelete(*app.store().getDefaultFolder()));
        QVERIFY(dialog->isVisible());
        dialog->checkBox()->setChecked(true);
        // Has to be set before the click that causes the message. It is also a check of its own:
        // the test fails if the message does not come.
        QTest::ignoreMessage(
            QtCriticalMsg,
            QRegularExpression("^Failed to delete folder: Cannot delete the default folder"));
        click(dialog->confirmButton());
        QTRY_VERIFY(dialog->alert() && dialog->alert()->isVisible());
        QCOMPARE(dialog->alert()->text(),
                 QString("Failed to delete folder. Cannot delete the default folder"));
        QVERIFY(dialog->isVisible());
        // The button comes back after the failure, so the user can try again without ticking the
        // box anew.
        QVERIFY(dialog->confirmButton()->isEnabled());
        dialog->alert()->accept();
        dialog->reject();
    }

    // The inner block ends the first App before the second opens the same directory. Its
    // destructor has then finished the writes, as in a real restart.
    void sectionFlagsSurviveARestart() {
        TempDataDir data;
        {
            App app(data);
            QVERIFY(app.started());
            for (SidebarSection *section : {app.main().projects(), app.main().bookmarks()})
                QVERIFY(section->isOpen());
            click(app.main().projects()->headerButton());
            QVERIFY(!app.main().projects()->isOpen());
            QVERIFY(!app.main().folderPane()->isVisible());
            click(app.main().bookmarks()->headerButton());
            // Two clicks leave the section open as it was, but the choice is now stored as "true".
            click(app.main().bookmarks()->headerButton());
            // Writes out pending changes of the storage, so the second App finds them.
            app.content->core().storage().flush();
            const LocalStorage &storage = app.content->core().storage();
            QCOMPARE(storage.item("sidebar-projects-open"), std::optional<QString>("false"));
            QCOMPARE(storage.item("sidebar-bookmarks-open"), std::optional<QString>("true"));
            // A section that was not touched has no entry, and the second run shows that a missing
            // entry counts as open.
            QCOMPARE(storage.item("sidebar-tags-open"), std::nullopt);
        }
        App again(data);
        QVERIFY(again.started());
        QVERIFY(!again.main().projects()->isOpen());
        QVERIFY(again.main().bookmarks()->isOpen());
        QVERIFY(again.main().tags()->isOpen());
    }

    // The sidebar folds to its rail and back by its own button, the top bar's and Ctrl+B; the
    // choice survives a restart, and the rail's buttons reach what they name.
    void sidebarFoldsAndComesBack() {
        TempDataDir data;
        {
            App app(data);
            QVERIFY(app.started());
            SidebarRail *rail = app.content->sidebarRail();
            // Looked up anew at each use, because newChat() below brings a fresh workspace and a
            // button kept from before would belong to the old one.
            const auto topBarButton = [&app] {
                return app.content->workspaceView()->topBar()->sidebarButton();
            };
            // Gives std::nullopt until the user has made a choice, which is how the default is
            // told apart from a stored "false".
            const auto stored = [&app] {
                return app.content->core().storage().item(SidebarCollapse::key());
            };
            // Compares four signs at once: the sidebar's visibility, the rail's, which must be the
            // opposite, the left edge of the workspace, and the name of the top bar's button. With
            // the sidebar shown, the workspace has to start exactly HistorySidebar::kWidth from
            // the left.
            const auto shows = [&](bool sidebar) {
                const int left = rectIn(app.content->workspaceView(), app.content).left();
                return app.sidebar().isVisible() == sidebar && rail->isVisible() == !sidebar &&
                       left == (sidebar ? HistorySidebar::kWidth : SidebarRail::kWidth) &&
                       topBarButton()->accessibleName() ==
                           (sidebar ? QString("Hide sidebar") : QString("Show sidebar"));
            };
            QVERIFY(shows(true));
            QCOMPARE(stored(), std::nullopt);
            QCOMPARE(app.sidebar().collapseButton()->accessibleName(), QString("Hide sidebar"));
            QCOMPARE(app.sidebar().collapseButton()->toolTip(), QString("Hide sidebar (Ctrl+B)"));

            click(app.sidebar().collapseButton());
            QTRY_VERIFY(shows(false));
            // The stored value says whether the sidebar is folded, so "true" goes with a hidden
            // sidebar and "false" with a shown one.
            QCOMPARE(stored(), std::optional<QString>("true"));
            QCOMPARE(topBarButton()->toolTip(), QString("Show sidebar (Ctrl+B)"));
            click(rail->expandButton());
            QTRY_VERIFY(shows(true));
            QCOMPARE(stored(), std::optional<QString>("false"));
            click(topBarButton());
            QTRY_VERIFY(shows(false));
            QTest::keyClick(app.window.get(), Qt::Key_B, Qt::ControlModifier);
            QTRY_VERIFY(shows(true));
            // From a text box too.
            app.content->workspaceView()->inputPane()->editor()->setFocus();
            // The key goes to the editor and not to the window, to show that a text box with the
            // focus does not swallow the shortcut.
            QTest::keyClick(app.content->workspaceView()->inputPane()->editor(), Qt::Key_B,
                            Qt::ControlModifier);
            QTRY_VERIFY(shows(false));
            // A fresh workspace's top bar knows the state.
            app.content->newChat();
            QTRY_VERIFY(shows(false));

            // The rail: every button named, each reaching what it names.
            for (QToolButton *button : {rail->expandButton(), rail->newChatButton(),
                                        rail->searchButton(), rail->settingsButton()})
                QVERIFY2(!button->accessibleName().isEmpty() && !button->toolTip().isEmpty(),
                         qPrintable(button->objectName()));
            // The count goes up by one with a new workspace, so a new chat is recognised even
            // though the old workspace was empty as well.
            const int generation = app.content->workspaceGeneration();
            click(rail->newChatButton());
            QCOMPARE(app.content->workspaceGeneration(), generation + 1);
            // Enter presses the focused rail button, as Space does.
            rail->expandButton()->setFocus(Qt::TabFocusReason);
            QTest::keyClick(rail->expandButton(), Qt::Key_Return);
            QTRY_VERIFY(shows(true));
            click(app.sidebar().collapseButton());
            QTRY_VERIFY(shows(false));
            click(rail->searchButton());
            QTRY_VERIFY(shows(true));
            // The search button has two jobs: it unfolds the sidebar and then puts the focus in
            // the field, which could not take it while hidden.
            QTRY_VERIFY(app.sidebar().searchField()->hasFocus());
            click(app.sidebar().collapseButton());
            QTRY_VERIFY(shows(false));
            click(rail->settingsButton());
            // The menu belongs to the sidebar but has to open from the rail too, while the sidebar
            // itself is folded.
            QTRY_VERIFY(app.sidebar().settingsMenu()->isVisible());
            app.sidebar().settingsMenu()->close();
            app.content->core().storage().flush();
        }
        App again(data);
        QVERIFY(again.started());
        // The last choice before the restart was to fold, by the click before the rail's settings
        // button, so the second run starts on the rail.
        QVERIFY(!again.sidebar().isVisible());
        // Every control with a key of its own names it in its tooltip.
        WorkspaceView *view = again.content->workspaceView();
        const QList<std::pair<QWidget *, QString>> keys{
            {again.content->header()->newChatButton(), "Ctrl+N"},
            {again.content->sidebarRail()->newChatButton(), "Ctrl+N"},
            {again.sidebar().newChatButton(), "Ctrl+N"},
            {again.sidebar().searchField(), "Ctrl+F"},
            {again.content->sidebarRail()->searchButton(), "Ctrl+F"},
            {again.sidebar().collapseButton(), "Ctrl+B"},
            {again.content->sidebarRail()->expandButton(), "Ctrl+B"},
            {view->topBar()->sidebarButton(), "Ctrl+B"},
            {again.sidebar().providerButton(), "Ctrl+,"},
            {view->mainAction(), "Ctrl+Enter"},
        };
        for (const auto &[control, key] : keys)
            QVERIFY2(control->toolTip().contains(key), qPrintable(control->toolTip()));
        QVERIFY(again.content->sidebarRail()->isVisible());
        // Ctrl+F opens it for the search.
        QTest::keyClick(again.window.get(), Qt::Key_F, Qt::ControlModifier);
        // A search needs its field, so the shortcut unfolds the sidebar that was stored as folded
        // and gives the field the focus.
        QTRY_VERIFY(again.sidebar().isVisible() && again.sidebar().searchField()->hasFocus());
    }

    // A window whose column beside the sidebar would fall under its minimum folds the sidebar
    // by itself and brings it back when wide again; opening it by hand in a small window holds
    // until the window crosses the limit. None of this changes the stored choice.
    void narrowWindowsFoldTheSidebar() {
        TempDataDir data;
        App app(data);
        QVERIFY(app.started());
        SidebarCollapse &collapse = app.content->sidebarCollapse();
        // Pairs of window width and whether the sidebar shows. 800 and 799 stand on either side of
        // the limit; going from 600 to 900 then shows the sidebar coming back without a click.
        const QList<std::tuple<int, bool>> widths{
            {800, true}, {799, false}, {600, false}, {900, true}, {1400, true}};
        for (const auto &[width, shown] : widths) {
            app.window->resize(width, 600);
            QTRY_COMPARE(app.sidebar().isVisible(), shown);
            QCOMPARE(app.content->sidebarRail()->isVisible(), !shown);
            if (shown)
                QVERIFY2(app.content->workspaceView()->width() >= SidebarCollapse::kMinimumColumn,
                         qPrintable(QString::number(width)));
        }
        QCOMPARE(app.content->core().storage().item(SidebarCollapse::key()), std::nullopt);
        app.window->resize(600, 600);
        QTRY_VERIFY(!app.sidebar().isVisible());
        QTest::keyClick(app.window.get(), Qt::Key_B, Qt::ControlModifier);
        QTRY_VERIFY(app.sidebar().isVisible());
        // 600 and 700 are both under the limit, so it is not crossed and the sidebar opened by
        // hand has to stay.
        app.window->resize(700, 600);
        // Gives a wrong fold the time to happen. A retrying check would pass at once here and
        // prove nothing.
        QTest::qWait(20);
        QVERIFY(app.sidebar().isVisible());
        // Folding it again there keeps the choice of a shown sidebar for wide windows.
        QTest::keyClick(app.window.get(), Qt::Key_B, Qt::ControlModifier);
        QTRY_VERIFY(!app.sidebar().isVisible());
        // Under the limit a fold by hand is not recorded as the user's choice, or the sidebar
        // would stay away in a wide window.
        QVERIFY(!collapse.isCollapsedByUser());
        QTest::keyClick(app.window.get(), Qt::Key_B, Qt::ControlModifier);
        QTRY_VERIFY(app.sidebar().isVisible());
        // Growing to 1000 crosses the limit and ends the exception made by hand. Shrinking to 700
        // crosses it again, and now the sidebar folds by itself.
        app.window->resize(1000, 600);
        app.window->resize(700, 600);
        QTRY_VERIFY(!app.sidebar().isVisible());
        QCOMPARE(app.content->core().storage().item(SidebarCollapse::key()), std::nullopt);
    }

    // At the default size with the sidebar shown the header keeps its name, the hotkey badge
    // and the labels; at the smallest size the folded sidebar leaves the labels.
    void defaultSizeKeepsTheBadgeAndLabels() {
        TempDataDir data;
        App app(data);
        QVERIFY(app.started());
        // A hotkey is switched on so that the header has a badge to show at the wider sizes.
        app.store().updateSettings([](AppSettings &s) {
            s.globalHotkey = {true, "CommandOrControl+Shift+Q"};
        });
        AppHeader *header = app.content->header();
        ModeSwitch *mode = app.content->workspaceView()->topBar()->modeSwitch();
        // Window size, whether the sidebar shows, and whether the badge shows. At 600 wide both
        // are gone, while the name and the button labels must still be there.
        const QList<std::tuple<QSize, bool, bool>> sizes{{QSize(900, 700), true, true},
                                                         {QSize(1400, 1000), true, true},
                                                         {QSize(600, 500), false, false}};
        for (const auto &[size, sidebar, badge] : sizes) {
            app.window->resize(size);
            const QString where = QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
            QTRY_COMPARE(app.sidebar().isVisible(), sidebar);
            QTRY_COMPARE(header->hotkeyBadge()->isVisible(), badge);
            QVERIFY2(header->nameLabel()->isVisible(), qPrintable(where));
            QCOMPARE(header->newChatButton()->text(), QString("New Chat"));
            for (QAbstractButton *button : mode->findChildren<QAbstractButton *>())
                QVERIFY2(!button->text().isEmpty(), qPrintable(where));
            // Nothing of the header is cut at its edge.
            for (QWidget *part : QList<QWidget *>{header->nameLabel(), header->hotkeyBadge(),
                                                  header->newChatButton()})
                if (part->isVisible())
                    QVERIFY2(header->rect().contains(rectIn(part, header)), qPrintable(where));
        }
    }

    // Switching the theme by its dialog keeps every font and size of the sidebar and the header
    // (init() fails the test on any Qt warning, "Point size <= 0" among them).
    void themeSwitchByItsDialogKeepsTheSidebar() {
        // As at a first start: no style sheet yet, the platform's typeface, and the window made
        // before its content installs ours.
        qApp->setStyleSheet(QString());
        QApplication::setFont(QFont(QStringLiteral("Sans Serif"), 9));
        TempDataDir data;
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        App app(data, [&](HistoryDatabase &db) {
            // The timestamps lie one millisecond apart, newest first, so the order of the six rows
            // is fixed.
            for (int i = 0; i < 6; ++i)
                await(db.saveHistoryItem(
                    storedChat(QString("c%1").arg(i), QString("Chat %1").arg(i), now - i)));
        });
        QVERIFY(app.started());
        await(app.store().createFolder("Work"));
        await(app.store().createTag("Urgent", QStringLiteral("#ef4444")));
        app.window->resize(900, 700);
        // Lets the styles and the layout settle before the first record is taken, because later
        // ones are compared with it exactly.
        QTest::qWait(50);
        // Records the font and the size hint of the visible, named widgets as one line of text
        // each. A font set in pixels reports -1 as its point size and the other way round, so a
        // change of unit shows up as well.
        const auto looks = [&app] {
            QStringList seen;
            QList<QWidget *> widgets = app.sidebar().findChildren<QWidget *>();
            widgets += app.content->header()->findChildren<QWidget *>();
            for (QWidget *widget : widgets) {
                // Widgets without a name could not be told apart in the list, and hidden ones are
                // not part of what the user sees.
                if (!widget->isVisible() || widget->objectName().isEmpty())
                    continue;
                const QFont font = widget->font();
                seen << QStringLiteral("%1 %2px %3pt w%4 %5x%6")
                            .arg(widget->objectName())
                            .arg(font.pixelSize())
                            .arg(font.pointSizeF())
                            .arg(font.weight())
                            .arg(widget->sizeHint().width())
                            .arg(widget->sizeHint().height());
            }
            return seen;
        };
        const QStringList before = looks();
        // Makes sure that the record shows our style: the application name is semi-bold, weight
        // 600. If the style had never been applied, before and after would agree and the test
        // would prove nothing.
        QVERIFY(before.filter("sidebarAppName").constFirst().contains("w600"));
        // Every part in the application's typeface from the start.
        for (QWidget *part : {static_cast<QWidget *>(app.content->header()->newChatButton()),
                              static_cast<QWidget *>(app.content->header()->nameLabel()),
                              static_cast<QWidget *>(app.sidebar().providerButton())})
            QCOMPARE(part->font().family(), QApplication::font().family());
        for (const ThemePreference theme :
             {ThemePreference::Light, ThemePreference::Dark, ThemePreference::System}) {
            app.sidebar().openSettingsMenu();
            app.sidebar().settingsMenu()->entry("Theme")->trigger();
            // Becomes null by itself if the dialog is deleted after a choice, so the check after
            // the click does not touch a dead object.
            QPointer<ThemeDialog> dialog;
            // The search for the dialog is part of the condition and is repeated with each try,
            // since the dialog may not exist yet at the first one.
            QTRY_VERIFY((dialog = app.window->findChild<ThemeDialog *>()) && dialog->isVisible());
            click(dialog->optionButton(theme));
            QTest::qWait(50);
            // Covers both cases: the dialog has closed after the choice, or it is still open and
            // has to go before the next round opens the menu.
            if (dialog && dialog->isVisible())
                dialog->close();
            QTest::qWait(20);
            QCOMPARE(looks(), before);
        }
    }

    void tagsAndSkillsShowOnlyWhenThere() {
        TempDataDir data;
        App app(data);
        QVERIFY(app.started());
        // The sections stay hidden while there is nothing to list; creating the first tag or skill
        // brings its section up.
        QVERIFY(!app.main().tags()->isVisible());
        QVERIFY(!app.main().skills()->isVisible());
        const Tag tag = await(app.store().createTag("Urgent", QStringLiteral("#ef4444")));
        const Tag spare = await(app.store().createTag("Spare", std::nullopt));
        QVERIFY(app.main().tags()->isVisible());
        QCOMPARE(app.main().tags()->headerButton()->text(), QString("Tags (2)"));
        QCOMPARE(App::rowNames(app.main().tagList()), QStringList({"Urgent", "Spare"}));

        // A chip on a row opens the tag view; the tag's revision-only chats are there too.
        const HistoryItem first = app.store().addToHistory("in", "v1", "Tagged first", "m");
        const HistoryItem other = app.store().addToHistory("in", "v1", "Tagged revision", "m");
        Revision *revision =
            app.store().addRevision(other.id, "v2", "m", "in", {}, {}, ChangeType::rerun);
        // The id is copied before the next addRevision(), so nothing here depends on the returned
        // pointer staying valid.
        const QString revisionId = revision->id;
        app.store().addRevision(first.id, "v2", "m", "in", {}, {}, ChangeType::rerun);
        // The two chats carry the tag in different places, one on its main version and one on a
        // revision alone. Both have to turn up in the tag view.
        await(app.store().addTagToVersion(first.id, VersionType::main, tag.id));
        await(app.store().addTagToVersion(revisionId, VersionType::revision, tag.id));
        SidebarListView *list = app.main().promptList();
        const int row = rowOfText(list, "Tagged first");
        QVERIFY(clickRow(list, row, RowHit::Target::Tag, tag.id));
        QCOMPARE(app.sidebar().view(), HistorySidebar::View::Tag);
        // The chip does not open the chat.
        QVERIFY(!app.content->workspace()->activeChatId());
        SidebarChatsView *view = app.sidebar().tagView();
        QCOMPARE(view->heading()->text(), QString("Tag: Urgent"));
        // The tag view groups by day like the main list, with the newer chat first.
        QCOMPARE(App::rows(view->list()),
                 QStringList({"Today", "Tagged revision", "Tagged first"}));
        click(view->backButton());
        QCOMPARE(app.sidebar().view(), HistorySidebar::View::Main);
        // Row 1 is "Spare", which no version carries, so the view opens empty. The same view
        // object is used again for the second tag, and `view` stays usable.
        QVERIFY(clickRow(app.main().tagList(), 1, RowHit::Target::Tag));
        QCOMPARE(app.sidebar().tagView()->heading()->text(), QString("Tag: Spare"));
        QVERIFY(view->pane()->showsEmptyText());
        QCOMPARE(view->pane()->emptyText(), QString("No prompts with this tag"));
        QCOMPARE(view->pane()->emptyHint(), QString("Tag some versions to see them here"));
        click(view->backButton());

        Skill skill;
        skill.name = QStringLiteral("pr-review");
        skill.description = QStringLiteral("Reviews pull requests");
        skill.frameworks = {QStringLiteral("claude-code"), QStringLiteral("cursor")};
        skill.skillPackage = {QStringLiteral("pr-review"), {}};
        skill.id = QStringLiteral("skill-1-aaaaaa");
        await(app.store().saveSkill(skill));
        skill.id = QStringLiteral("skill-2-bbbbbb");
        // The same skill is saved a second time with a new id and a later time. The shared name
        // makes the two saves versions of one skill.
        skill.timestamp = 2;
        await(app.store().saveSkill(skill));
        QVERIFY(app.main().skills()->isVisible());
        QCOMPARE(app.main().skills()->headerButton()->text(), QString("Skills (2)"));
        // The later save stands first and carries "v2"; the first version gets no badge.
        QCOMPARE(
            App::rowNames(app.main().skillList()),
            QStringList({"pr-review, claude-code, cursor  v2", "pr-review, claude-code, cursor"}));
        QVERIFY(clickRow(app.main().skillList(), 0, RowHit::Target::More));
        QCOMPARE(actionTexts(app.sidebar().rowMenu()), QStringList({"Bookmark", "--", "Delete"}));
        actionNamed(app.sidebar().rowMenu(), "Bookmark")->trigger();
        QVERIFY(app.store().state().savedSkills.first().isBookmarked);
        QVERIFY(clickRow(app.main().skillList(), 0, RowHit::Target::More));
        QVERIFY(actionNamed(app.sidebar().rowMenu(), "Unbookmark"));
        actionNamed(app.sidebar().rowMenu(), "Delete")->trigger();
        QTRY_COMPARE(app.store().state().savedSkills.size(), 1);
        QTRY_COMPARE(app.main().skills()->headerButton()->text(), QString("Skills (1)"));
        Q_UNUSED(spare);
    }

    // A click on a saved skill shows it in the generator's output, ready to copy or save.
    void savedSkillOpensInTheGenerator() {
        TempDataDir data;
        App app(data);
        QVERIFY(app.started());
        Skill skill;
        skill.id = QStringLiteral("skill-1-aaaaaa");
        skill.name = QStringLiteral("pr-review");
        skill.description = QStringLiteral("Reviews pull requests");
        skill.frameworks = {QStringLiteral("claude-code"), QStringLiteral("cursor")};
        const QString content = QStringLiteral("---\nname: pr-review\ndescription: Reviews. Use "
                                               "when asked.\n---\n# Review\n");
        // A file is given as path, content and name. The first one is the text the generator shows
        // on opening.
        skill.skillPackage = {QStringLiteral("pr-review"),
                              {{"pr-review/SKILL.md", content, "SKILL.md"},
                               {".cursor/rules/pr-review.mdc", "rule", "pr-review.mdc"}}};
        await(app.store().saveSkill(skill));
        QTRY_COMPARE(app.main().skillList()->model()->rowCount(), 1);
        // A local model needs no key, so the generator is not behind the setup guide.
        app.store().updateSettings([](AppSettings &s) { s.provider = ProviderId::ollama; });
        QVERIFY(clickRow(app.main().skillList(), 0, RowHit::Target::Row));
        WorkspaceView *view = app.content->workspaceView();
        QVERIFY(view->showsSkillGenerator());
        SkillGenerator *generator = view->skillGenerator();
        QVERIFY(generator->package());
        QCOMPARE(generator->package()->files.size(), 2);
        // A saved skill fills the same text that a finished generation would have left, so the
        // panel needs no second way to show it.
        QCOMPARE(generator->streamedText(), content);
        QCOMPARE(generator->description(), skill.description);
        QCOMPARE(generator->openedSkillId(), std::optional<QString>(skill.id));
        QCOMPARE(generator->libraryVersion(),
                 std::optional<int>(app.store().state().savedSkills.first().version));
        QVERIFY(generator->standardWarnings().isEmpty());

        // Read only until "Edit"; its versions listed, the shown one marked.
        SkillOutputPanel *panel = view->skillGeneratorView()->outputPanel();
        QPlainTextEdit *file = panel->fileView(0);
        QVERIFY(file->isReadOnly());
        QVERIFY(panel->editButton()->isVisible());
        QCOMPARE(panel->editButton()->accessibleName(), QString("Edit"));
        QTRY_VERIFY(panel->versionsRow()->isVisible());
        // Gives the version buttons in order and marks the checked one with "*", so one comparison
        // covers both the list and the shown version.
        const auto versions = [panel] {
            QStringList shown;
            for (QToolButton *button : panel->versionButtons())
                shown << button->text() + (button->isChecked() ? "*" : "");
            return shown;
        };
        QCOMPARE(versions(), QStringList{"v1*"});
        click(panel->editButton());
        QVERIFY(!file->isReadOnly());
        QCOMPARE(panel->editButton()->accessibleName(), QString("Done editing"));
        // The new text has to land behind the old one for the comparison with content + "More." to
        // hold.
        file->moveCursor(QTextCursor::End);
        QTest::keyClicks(file, "More.");
        // An edit in the view goes straight into the generator's package, before anything is saved
        // to the library.
        QCOMPARE(generator->package()->files.first().content, content + "More.");
        // Saved again, the edit is the next version, and shown as it.
        click(panel->libraryButton());
        // Saving adds a second entry and leaves the first alone. Version 1 therefore comes back
        // below without "More.".
        QTRY_COMPARE(app.store().state().savedSkills.size(), 2);
        QTRY_COMPARE(versions(), QStringList({"v1", "v2*"}));
        click(panel->versionButtons().first());
        QCOMPARE(generator->openedSkillId(), std::optional<QString>(skill.id));
        QCOMPARE(generator->package()->files.first().content, content);
        // Switching versions ends editing. The view is asked for again here, so the check does not
        // rely on the one from before the switch.
        QVERIFY(panel->fileView(0)->isReadOnly());
        QCOMPARE(versions(), QStringList({"v1*", "v2"}));
        // A skill deleted from the library leaves the list.
        const QString second = app.store().state().savedSkills.first().id != skill.id
                                   ? app.store().state().savedSkills.first().id
                                   : app.store().state().savedSkills.last().id;
        await(app.store().deleteSkill(second));
        QTRY_COMPARE(versions(), QStringList{"v1*"});
    }

    // "Manage tags…" renames, recolours and deletes; the name must stay the tag's own, and
    // deleting says how many versions carry the tag.
    void manageTags() {
        TempDataDir data;
        App app(data);
        QVERIFY(app.started());
        const Tag urgent = await(app.store().createTag("Urgent", QStringLiteral("#ef4444")));
        await(app.store().createTag("Later", std::nullopt));
        const HistoryItem chat = app.store().addToHistory("in", "v1", "Tagged", "m");
        app.store().addRevision(chat.id, "v2", "m", "in", {}, {}, ChangeType::rerun);
        const QString revisionId = app.store().getHistoryItem(chat.id)->revisions.first().id;
        // Both versions of one chat get the tag, so the question before deleting has to say 2,
        // counting versions and not chats.
        await(app.store().addTagToVersion(chat.id, VersionType::main, urgent.id));
        await(app.store().addTagToVersion(revisionId, VersionType::revision, urgent.id));

        // The entry sits in the Tags header's menu, from its button or a right click.
        QToolButton *options = app.main().tagsMenuButton();
        QCOMPARE(options->accessibleName(), QString("Tag options"));
        QCOMPARE(options->toolTip(), QString("Tag options"));
        QMenu *menu = app.main().tagsMenu();
        QAbstractButton *header = app.main().tags()->headerButton();
        // The event is made by hand with the position both in the header and on the screen, and
        // sent directly to the header.
        QContextMenuEvent context(QContextMenuEvent::Mouse, header->rect().center(),
                                  header->mapToGlobal(header->rect().center()));
        QApplication::sendEvent(header, &context);
        QTRY_VERIFY(menu->isVisible());
        // A left click on the header folds the section; a right click must open the menu and leave
        // the section open.
        QVERIFY(app.main().tags()->isOpen());
        menu->close();
        click(options);
        QTRY_VERIFY(menu->isVisible());
        QCOMPARE(actionTexts(menu), QStringList{"Manage tags\u2026"});
        app.main().manageTagsAction()->trigger();
        menu->close();
        TagLibraryDialog *dialog = app.sidebar().tagLibrary();
        QVERIFY(dialog);
        QTRY_VERIFY(dialog->isVisible());
        QCOMPARE(dialog->list()->count(), 2);
        // The dialog opens with the first tag already selected, so its name and colour can be
        // checked without choosing a row.
        QCOMPARE(dialog->nameField()->text(), QString("Urgent"));
        QCOMPARE(dialog->colorPicker()->currentData().toString(), QString("#ef4444"));

        // Another tag's name, in any case, is refused with words; a blank one without.
        dialog->nameField()->setText("later");
        // "later" collides with "Later", since case is ignored. The message quotes the other tag
        // as it is stored.
        QVERIFY(!dialog->saveButton()->isEnabled());
        QVERIFY(dialog->problem()->isVisible());
        QCOMPARE(dialog->problem()->text(), QString("Another tag is called \u201cLater\u201d"));
        dialog->nameField()->setText("   ");
        QVERIFY(!dialog->saveButton()->isEnabled());
        QVERIFY(!dialog->problem()->isVisible());

        dialog->nameField()->setText(" Now ");
        // The colour is picked by the value kept as the entry's data, so the test does not depend
        // on the order or the wording of the list.
        dialog->colorPicker()->setCurrentIndex(dialog->colorPicker()->findData("#3b82f6"));
        // Has to exist before the click, or the signal could be missed. The same spy counts on: 1
        // after saving, 2 after deleting.
        QSignalSpy settled(dialog, &TagLibraryDialog::settled);
        click(dialog->saveButton());
        QTRY_COMPARE(settled.count(), 1);
        // Returns a copy of the tag, or std::nullopt once it is gone, which is how the deletion is
        // checked further down.
        const auto stored = [&app](const QString &id) {
            for (const Tag &tag : app.store().state().tags)
                if (tag.id == id)
                    return std::optional(tag);
            return std::optional<Tag>();
        };
        QCOMPARE(stored(urgent.id)->name, QString("Now"));
        QCOMPARE(stored(urgent.id)->color, std::optional<QString>("#3b82f6"));
        QTRY_VERIFY(App::rowNames(app.main().tagList()).contains("Now"));
        // Read from the database, so the change is known to be stored and not just held by the
        // store.
        const QList<Tag> rows = await(app.content->core().database()->getAllTags());
        QVERIFY(std::any_of(rows.cbegin(), rows.cend(), [&urgent](const Tag &tag) {
            return tag.id == urgent.id && tag.name == "Now" &&
                   tag.color == QStringLiteral("#3b82f6");
        }));

        // Deleting asks first and counts the versions that carry it.
        click(dialog->deleteButton());
        auto *question = dialog->findChild<DeleteTagDialog *>();
        QVERIFY(question);
        QTRY_VERIFY(question->isVisible());
        QCOMPARE(question->accessibleDescription(),
                 QString("2 versions carry it; they lose only the tag."));
        click(question->confirmButton());
        QTRY_COMPARE(settled.count(), 2);
        QVERIFY(!stored(urgent.id));
        // The tag list of a chat may be missing altogether, which counts as empty here. The chat
        // itself has to survive the deletion.
        QVERIFY(app.store().getHistoryItem(chat.id)->tags.value_or(QList<Tag>()).isEmpty());
        QCOMPARE(dialog->list()->count(), 1);
        // The tag above had two versions, so the wordings for none and one are asked for directly.
        QCOMPARE(DeleteTagDialog::description(0), QString("No version carries it."));
        QCOMPARE(DeleteTagDialog::description(1),
                 QString("1 version carries it; they lose only the tag."));
    }

    void settingsMenuEntries() {
        TempDataDir data;
        App app(data);
        QVERIFY(app.started());
        SettingsMenu *menu = app.sidebar().settingsMenu();
        // The version arrives after the start. Waiting for it keeps the comparison of the whole
        // menu below from running too early.
        QTRY_COMPARE(menu->versionEntryText(),
                     QStringLiteral("Version ") + app.commands.getAppVersion());
        click(app.sidebar().settingsButton());
        QTRY_VERIFY(menu->isVisible());
        // Above its button.
        QVERIFY(menu->geometry().bottom() <=
                app.sidebar().settingsButton()->mapToGlobal(QPoint(0, 0)).y());
        // The menu for an empty history: "Clear History" is missing, together with a separator of
        // its own.
        const QStringList empty{"Global Hotkey",
                                "Theme",
                                "--",
                                "Prompt Templates",
                                "Analytics",
                                "Export History…",
                                "--",
                                menu->versionEntryText(),
                                "Check for Updates",
                                "--",
                                "Add Testimonial",
                                "Visit Website",
                                "Send Feedback"};
        QCOMPARE(actionTexts(menu), empty);
        // The version is there to be read, not chosen.
        QVERIFY(!menu->entry(menu->versionEntryText())->isEnabled());
        menu->close();
        app.store().addToHistory("in", "out", "One", "m");
        click(app.sidebar().settingsButton());
        QTRY_VERIFY(menu->isVisible());
        // One chat in the history is enough to bring in "Clear History" between two separators.
        QCOMPARE(actionTexts(menu),
                 QStringList({"Global Hotkey", "Theme", "--", "Prompt Templates", "Analytics",
                              "Export History…", "--", menu->versionEntryText(),
                              "Check for Updates", "--", "Clear History", "--", "Add Testimonial",
                              "Visit Website", "Send Feedback"}));
        menu->entry("Clear History")->trigger();
        ClearHistoryDialog *confirm = app.sidebar().clearHistoryDialog();
        QTRY_VERIFY(confirm->isVisible());
        QCOMPARE(confirm->windowTitle(), QString("Clear All History?"));
        click(confirm->cancelButton());
        QCOMPARE(app.store().state().history.size(), 1);
        const Folder kept = app.folder("Kept");
        app.sidebar().openSettingsMenu();
        menu->entry("Clear History")->trigger();
        QTRY_VERIFY(confirm->isVisible());
        click(confirm->clearButton());
        QVERIFY(app.store().state().history.isEmpty());
        // Clearing takes the chats and nothing else: the folder made just before is still there,
        // equal to the copy kept from its creation.
        QCOMPARE(app.store().state().folders.last(), kept);

        // Links go through the URL opener; a failure is only logged.
        app.sidebar().openSettingsMenu();
        menu->entry("Add Testimonial")->trigger();
        menu->entry("Visit Website")->trigger();
        // The links are opened asynchronously, so the list is awaited; it also has to keep the
        // order of the two actions.
        QTRY_COMPARE(app.host.urlOpener().opened,
                     QList<QUrl>({SettingsMenu::testimonialUrl(), SettingsMenu::websiteUrl()}));
        app.host.urlOpener().failWith = QStringLiteral("no browser");
        QTest::ignoreMessage(QtCriticalMsg, "Failed to open testimonial link: no browser");
        menu->entry("Add Testimonial")->trigger();
        // Lets the failed call finish here, while its message is still expected, and not in the
        // middle of the next step.
        QTest::qWait(50);
        menu->close();

        // Global Hotkey opens the settings dialog, Theme the theme dialog; the provider button
        // the provider dialog.
        app.sidebar().openSettingsMenu();
        menu->entry("Global Hotkey")->trigger();
        QTRY_VERIFY(app.window->findChild<SettingsDialog *>() &&
                    app.window->findChild<SettingsDialog *>()->isVisible());
        // Each dialog is closed before the next is opened, so it does not stand in the way of the
        // later clicks.
        app.window->findChild<SettingsDialog *>()->reject();
        app.sidebar().openSettingsMenu();
        menu->entry("Theme")->trigger();
        QTRY_VERIFY(app.window->findChild<ThemeDialog *>() &&
                    app.window->findChild<ThemeDialog *>()->isVisible());
        app.window->findChild<ThemeDialog *>()->close();
        app.sidebar().openSettingsMenu();
        menu->entry("Prompt Templates")->trigger();
        QTRY_VERIFY(app.window->findChild<TemplateManagerDialog *>() &&
                    app.window->findChild<TemplateManagerDialog *>()->isVisible());
        app.window->findChild<TemplateManagerDialog *>()->reject();
        app.sidebar().openSettingsMenu();
        menu->entry("Analytics")->trigger();
        QTRY_VERIFY(app.window->findChild<AnalyticsDashboard *>() &&
                    app.window->findChild<AnalyticsDashboard *>()->isVisible());
        app.window->findChild<AnalyticsDashboard *>()->reject();
        click(app.sidebar().providerButton());
        QTRY_VERIFY(app.window->findChild<ProviderSettingsDialog *>() &&
                    app.window->findChild<ProviderSettingsDialog *>()->isVisible());
        QCOMPARE(app.sidebar().providerButton()->accessibleName(), QString("AI Provider & Model"));
        app.window->findChild<ProviderSettingsDialog *>()->reject();
        // Tooltips come without delay, window-wide.
        QCOMPARE(QApplication::style()->styleHint(QStyle::SH_ToolTip_WakeUpDelay), 0);
    }

    // The folder and tag views are made when first opened: one made after a theme switch
    // wears that theme, and its rows answer as the main view's do.
    void folderAndTagViewsMadeLateFollowTheTheme() {
        TempDataDir data;
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        App app(data, [&](HistoryDatabase &db) {
            await(
                db.saveHistoryItem(storedChat(QStringLiteral("c1"), QStringLiteral("Filed"), now)));
        });
        QVERIFY(app.started());
        const Folder folder = app.folder("Client work");
        await(app.store().moveHistoryToFolder(QStringLiteral("c1"), folder.id));
        await(app.store().createTag("Urgent", QStringLiteral("#ef4444")));
        ThemeManager &themes = app.content->themes();
        themes.setPreference(ThemePreference::Light);
        const QColor light = themes.palette().sidebarForeground;
        themes.setPreference(ThemePreference::Dark);
        const QColor dark = themes.palette().sidebarForeground;
        // If the two themes shared this colour, the comparisons below would hold whichever one a
        // view was wearing.
        QVERIFY(light != dark);

        QVERIFY(clickRow(app.main().folderList(), 0, RowHit::Target::Row));
        SidebarChatsView *view = app.sidebar().folderView();
        // The theme was switched before this view was first opened, so the view must have taken up
        // the current palette and not a default one.
        QCOMPARE(view->list()->rowDelegate()->palette().sidebarForeground, dark);
        QTRY_COMPARE(App::rows(view->list()), QStringList({"Today", "Filed"}));
        QVERIFY(clickRow(view->list(), 1, RowHit::Target::Row));
        QTRY_COMPARE(app.content->workspace()->activeChatId(), std::optional(QStringLiteral("c1")));
        click(view->backButton());
        QCOMPARE(app.sidebar().view(), HistorySidebar::View::Main);

        // Opened directly rather than by a click on the tag's row, with the theme still dark.
        app.sidebar().showTag(app.store().state().tags.first().id);
        QCOMPARE(app.sidebar().view(), HistorySidebar::View::Tag);
        QCOMPARE(app.sidebar().tagView()->list()->rowDelegate()->palette().sidebarForeground, dark);
        themes.setPreference(ThemePreference::Light);
        // Both views exist by now, and the switch has to reach them both, although the folder view
        // is not the one on screen.
        QCOMPARE(view->list()->rowDelegate()->palette().sidebarForeground, light);
        QCOMPARE(app.sidebar().tagView()->list()->rowDelegate()->palette().sidebarForeground,
                 light);
    }

    void newChatInAFolderFilesTheNextChat() {
        TempDataDir data;
        App app(data);
        QVERIFY(app.started());
        // A screen reader walks the views not shown yet too: every button there has a name.
        for (const QAbstractButton *button : app.sidebar().findChildren<QAbstractButton *>())
            QVERIFY2(!button->accessibleName().isEmpty() || !button->text().isEmpty() ||
                         !button->toolTip().isEmpty(),
                     qPrintable(button->objectName()));
        // No folder has been opened yet, so the button's name is the general one; it names the
        // folder once there is one.
        QCOMPARE(app.sidebar().folderView()->newChatButton()->accessibleName(),
                 QString("New chat"));
        app.store().updateSettings([&app](AppSettings &s) {
            s.provider = ProviderId::openrouter;
            s.model = QStringLiteral("openai/gpt-4o-mini");
            s.apiKeys.openrouter = QStringLiteral("sk-or-test");
            // Sends the provider's requests to the loopback server, which answers with what has
            // been queued there.
            s.openrouterGatewayUrl = app.server.url(QStringLiteral("/api/v1")).toString();
        });
        const Folder folder = app.folder("Client work");
        const std::optional<QString> before = app.store().state().selectedFolderId;
        QVERIFY(clickRow(app.main().folderList(), 0, RowHit::Target::Row));
        QCOMPARE(app.sidebar().view(), HistorySidebar::View::Folder);
        SidebarChatsView *view = app.sidebar().folderView();
        QCOMPARE(view->heading()->text(), QString("Client work"));
        QCOMPARE(view->newChatButton()->text(), QString("New chat in Client work"));
        QCOMPARE(view->newChatButton()->accessibleName(), QString("New chat in Client work"));
        QCOMPARE(view->pane()->emptyText(), QString("No chats in this folder"));
        // Opening the view alone changes nothing.
        QCOMPARE(app.store().state().selectedFolderId, before);

        const int generation = app.content->workspaceGeneration();
        // While a folder is open, the sidebar's general button also files the next chat in it.
        // Opening the folder alone did not change the selection, as just checked.
        click(app.sidebar().newChatButton());
        QCOMPARE(app.store().state().selectedFolderId, std::optional(folder.id));
        QCOMPARE(app.content->workspaceGeneration(), generation + 1);
        // Queued before the button is pressed, so that the answer is ready when the request comes
        // in.
        app.server.enqueue(answer("Filed chat", "The refined prompt"));
        QTest::keyClicks(app.content->workspaceView()->inputPane()->editor(), "rough idea");
        click(app.content->workspaceView()->mainAction());
        // The row bears the title from the scripted answer, not the typed "rough idea", and
        // appears in the open folder without reopening it.
        QTRY_COMPARE(App::rows(view->list()), QStringList({"Today", "Filed chat"}));
        QCOMPARE(app.store().state().history.first().folderId, std::optional(folder.id));
        QCOMPARE(app.main().folderModel()->countAt(0), 1);

        // Its row buttons: star, then trash.
        QVERIFY(clickRow(view->list(), 1, RowHit::Target::Star));
        QVERIFY(app.store().state().history.first().isBookmarked);
        click(view->backButton());
        QCOMPARE(app.sidebar().view(), HistorySidebar::View::Main);
        // Going back keeps the folder for the next chat.
        QCOMPARE(app.store().state().selectedFolderId, std::optional(folder.id));
        // From the main view "New chat" leaves the selected folder alone.
        app.store().selectFolder(QString(defaultFolderId));
        click(app.sidebar().newChatButton());
        QCOMPARE(app.store().state().selectedFolderId, std::optional<QString>(defaultFolderId));
        QVERIFY(clickRow(app.main().folderList(), 0, RowHit::Target::Row));
        // The view's own button selects the folder just as the sidebar's does, starting again from
        // the default one.
        click(view->newChatButton());
        QCOMPARE(app.store().state().selectedFolderId, std::optional(folder.id));
        QVERIFY(clickRow(view->list(), 1, RowHit::Target::Delete));
        QVERIFY(app.store().state().history.isEmpty());
        QVERIFY(view->pane()->showsEmptyText());
    }
};

// Makes the QApplication the widgets need and runs the slots. The moc output is included after it
// because a class with Q_OBJECT is defined in this source and not in a header.
QTEST_MAIN(TestSidebar)
#include "tst_sidebar.moc"
