/*
 * Drives the application's main window through tagging the versions of a chat with simulated mouse
 * and key events, then checks the outcome in the widgets, the store and the database. A test makes
 * a temporary data directory, builds a Window over it and waits for started() before it adds tags
 * and chats through the store. From there the path runs from a version chip to the tags dialog,
 * its picker and the picker's menu, and back to the store on saving. The store is read straight
 * after a save, but stored rows are read only after await(waitForWrites()), since writes end
 * later.
 */
#include "awaittask.h"
#include "fakehostservices.h"
#include "tempdatadir.h"

#include "host/hostcommands.h"
#include "host/mainwindow.h"
#include "host/sqlite/sqlitedatabaseservice.h"
#include "refine/appcore.h"
#include "refine/refineworkspace.h"
#include "storage/appstore.h"
#include "storage/historydatabase.h"
#include "ui/mainwindowcontent.h"
#include "ui/sidebar/historysidebar.h"
#include "ui/sidebar/sidebarchatsview.h"
#include "ui/sidebar/sidebarlistview.h"
#include "ui/sidebar/sidebarmainview.h"
#include "ui/sidebar/sidebarsection.h"
#include "ui/tags/managetagsdialog.h"
#include "ui/tags/tagchip.h"
#include "ui/tags/tagcreateform.h"
#include "ui/tags/tagpicker.h"
#include "ui/tags/tagpickermenu.h"
#include "ui/workspace/versionchip.h"
#include "ui/workspace/versionhovercard.h"
#include "ui/workspace/versionsbar.h"
#include "ui/workspace/workspaceview.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <memory>

using namespace quilltide;
using namespace quilltide::test;

namespace {

// The window over fake host services and a real database in `data`, which two runs may share.
struct Window {
    // Members are destroyed in reverse order, so the window goes before the commands and the host.
    // Keep it declared after them, because the content is built with both.
    FakeHostServices host;
    HostCommands commands;
    std::unique_ptr<MainWindow> window;
    // Handed to setContent() and kept here only for access; this struct does not delete it.
    MainWindowContent *content = nullptr;

    explicit Window(TempDataDir &data)
        : host(data.path()) {
        // Must come before the content is built, as that receives these services. The file lies in
        // `data`, so a second Window over the same directory opens the same database.
        host.services().registerDatabase(
            std::make_unique<SqliteDatabaseService>(data.paths().databaseFile()));
        window = std::make_unique<MainWindow>();
        content = new MainWindowContent(host.services(), commands, data.paths());
        window->setContent(content);
        window->setGeometry(0, 0, 1400, 600);
        window->show();
    }
    // The body runs before the members are destroyed, so the store still exists and its pending
    // writes reach the file. A later Window over the same data depends on this.
    ~Window() { await(store().waitForWrites()); }

    // The loads have ended and a provider is ready, so the versions bar can show.
    bool started() {
        // Reports failure by its return value, so the caller's QVERIFY ends the test itself; a
        // QVERIFY in here would leave only the helper.
        if (!QTest::qWaitForWindowExposed(window.get()) || !QTest::qWaitFor([this] {
                const AppState &s = store().state();
                return s.historyLoaded && s.foldersLoaded && s.tagsLoaded && s.skillsLoaded;
            }))
            return false;
        store().updateSettings([](AppSettings &s) { s.provider = ProviderId::ollama; });
        return true;
    }
    AppStore &store() const { return content->core().store(); }
    WorkspaceView &view() const { return *content->workspaceView(); }
    VersionChip *chip(int index) const { return view().versionsBar()->chips().at(index); }
    // May be null before the first opening, as the check in openTags() allows for. picker() and
    // menu() go through it unchecked, so call them only after openTags() or another opening.
    ManageTagsDialog *dialog() const { return view().tagsDialog(); }
    TagPicker *picker() const { return dialog()->picker(); }
    TagPickerMenu *menu() const { return picker()->menu(); }
    // A separate reader over the same services, so a check sees what was stored and not the state
    // the store holds in memory.
    HistoryDatabase database() { return HistoryDatabase(&host.services()); }

    // A chat with `count` versions, opened in the workspace; its version ids, v1 first.
    QStringList openChat(const QString &title, int count) {
        // The chat item is itself v1 and has no revision entry. So ids[0] goes with
        // VersionType::main and later ids with VersionType::revision: a count of 3 gives the
        // chat's id, then those of v2 and v3.
        const HistoryItem chat = store().addToHistory(QStringLiteral("input of ") + title,
                                                      QStringLiteral("first"), title, "m");
        QStringList ids{chat.id};
        for (int n = 2; n <= count; ++n)
            ids << store()
                       .addRevision(chat.id, QStringLiteral("v%1").arg(n), "m", "in", {}, {},
                                    ChangeType::rerun)
                       ->id;
        content->openChat(chat.id);
        return ids;
    }
    // Returns once the creation has finished, so the tag's id can be used at once.
    Tag tag(const QString &name, const QString &color = QStringLiteral("#3b82f6")) {
        return await(store().createTag(name, color));
    }
    // The type must match the id, main for the chat's own id and revision for the others. Names
    // are sorted, so the order of the rows doesn't matter.
    QStringList storedTags(const QString &versionId, VersionType type) {
        QStringList names;
        for (const Tag &tag : await(database().getTagsForVersion(versionId, type)))
            names << tag.name;
        names.sort();
        return names;
    }
    // Left unsorted, unlike storedTags() and names(), so comparisons also pin the order in which
    // the tags were chosen.
    QStringList pending() const {
        QStringList names;
        for (const Tag &tag : picker()->selection())
            names << tag.name;
        return names;
    }
    // The names of the menu's tag entries, "*" marking those with the check mark.
    QStringList menuEntries() const {
        QStringList entries;
        QListWidget *list = menu()->list();
        for (int row = 0; row < list->count(); ++row) {
            const QListWidgetItem *item = list->item(row);
            // The separator is told by having no flags at all. With one chosen tag the result is
            // "Kites*", "--", "Create New Tag".
            if (item->flags() == Qt::NoItemFlags)
                entries << QStringLiteral("--");
            else
                entries << item->text() + (item->checkState() == Qt::Checked ? "*" : "");
        }
        return entries;
    }
    // The test macros leave a helper with a plain return, so the helpers that use them return
    // void.
    void openTags(int index) {
        // From elsewhere: Qt drops a move to where the pointer already is (say, where the last
        // test left it), and the chip would see no entry.
        QTest::mouseMove(window.get(), QPoint(1, 1));
        QTest::mouseMove(chip(index), chip(index)->rect().center());
        // The button shows only after the chip has seen the pointer enter, and click() refuses a
        // hidden button.
        QTRY_VERIFY(chip(index)->tagVisible());
        click(chip(index)->tagButton());
        QTRY_VERIFY(dialog() && dialog()->isVisible());
    }
    void openMenu() {
        click(picker()->addButton());
        QTRY_VERIFY(menu()->isVisible());
    }
    // Takes the plain entry text, without the "*" that menuEntries() adds, and uses the first row
    // that matches. The menu must be open.
    void chooseInMenu(const QString &text) {
        QListWidget *list = menu()->list();
        for (int row = 0; row < list->count(); ++row)
            if (list->item(row)->text() == text) {
                // visualItemRect() is in viewport coordinates, so the click has to go to the
                // viewport and not to the list itself.
                const QRect rect = list->visualItemRect(list->item(row));
                QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
                return;
            }
        QFAIL(qPrintable(QStringLiteral("no menu entry ") + text));
    }
    // Ends with the click on the create button, while the tag is made afterwards. The caller has
    // to wait until the form is gone before relying on the new tag.
    void createInMenu(const QString &name) {
        chooseInMenu(QStringLiteral("Create New Tag"));
        QVERIFY(menu()->showsForm());
        QLineEdit *field = menu()->form()->nameField();
        QTRY_VERIFY(field->hasFocus());
        QTest::keyClicks(field, name);
        click(menu()->form()->createButton());
    }
    // A disabled button would swallow a simulated click without a word, so its state is checked
    // first and a failure gives the button's text.
    static void click(QAbstractButton *button) {
        QVERIFY2(button->isVisible() && button->isEnabled(), qPrintable(button->text()));
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    }
};

// A key pressed where the keyboard focus is, as a person at the keyboard does.
void press(int key) {
    // Looked up again on each press, so a run of presses follows the focus as it moves. It fails
    // if no widget has the focus.
    QWidget *focused = QApplication::focusWidget();
    QVERIFY(focused);
    QTest::keyClick(focused, static_cast<Qt::Key>(key));
}

// Sorted, so comparisons ignore the order in which a version holds its tags.
QStringList names(const QList<Tag> &tags) {
    QStringList result;
    for (const Tag &tag : tags)
        result << tag.name;
    result.sort();
    return result;
}

} // namespace

// Qt Test calls init() before each test slot. Tests share no stored data, since each has its own
// TempDataDir.
class TestManageTags : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() {
        // Turns a warning into a failure unless it begins with "This plugin does not support ",
        // which the negative lookahead lets through. Qt Test drops such patterns after each test
        // function, so this belongs in init().
        QTest::failOnWarning(
            QRegularExpression(QStringLiteral("^(?!This plugin does not support ).*")));
    }

    void tagButtonOpensTheDialogForItsVersion() {
        TempDataDir data;
        Window app(data);
        QVERIFY(app.started());
        const QStringList ids = app.openChat("Three", 3);
        // The bar fills after the chat opens; indexing chips before all three exist would go out
        // of range.
        QTRY_COMPARE(app.view().versionsBar()->chips().size(), 3);

        // Out of sight until the pointer comes, then titled by whether there are tags.
        QVERIFY(!app.chip(1)->tagVisible());
        QCOMPARE(app.chip(1)->tagButton()->toolTip(), QString("Add tags"));
        QCOMPARE(app.chip(1)->tagButton()->accessibleName(), QString("Add tags"));
        app.openTags(1);
        QCOMPARE(app.dialog()->windowTitle(), QString("Manage Tags"));
        QCOMPARE(app.dialog()->versionId(), ids[1]);
        QCOMPARE(app.dialog()->versionType(), VersionType::revision);
        QCOMPARE(app.dialog()->descriptionLabel()->text(),
                 QString("Add or remove tags for this revision. Tags help you organize and find "
                         "versions across different prompts."));
        Window::click(app.dialog()->cancelButton());
        QVERIFY(!app.dialog()->isVisible());

        const Tag urgent = app.tag("Urgent", "#ef4444");
        // Tagged through the store and not the dialog, so the chip has to pick up the change from
        // there.
        await(app.store().addTagToVersion(ids[0], VersionType::main, urgent.id));
        // Takes the pointer off the chips. Whatever tag button is still in sight afterwards is
        // there because of its version's tags, not because of hovering.
        QTest::mouseMove(app.view().versionsBar()->previousButton());
        QTRY_VERIFY(!app.chip(1)->tagVisible());
        // A tagged version keeps its button in sight.
        QVERIFY(app.chip(0)->tagVisible());
        QCOMPARE(app.chip(0)->tagButton()->toolTip(), QString("Manage tags"));
        app.openTags(0);
        QCOMPARE(app.dialog()->versionType(), VersionType::main);
        QVERIFY(app.dialog()->descriptionLabel()->text().startsWith(
            "Add or remove tags for this prompt."));
        // On opening, the selection is filled from the tags the version already has.
        QCOMPARE(app.pending(), QStringList{"Urgent"});
        Window::click(app.dialog()->cancelButton());

        // The card lists the tags as chips in their colours.
        QTest::mouseMove(app.chip(0), app.chip(0)->rect().center());
        // The card may not exist before the first hover, hence the null check inside the wait.
        QTRY_VERIFY(app.view().versionsBar()->hoverCard() &&
                    app.view().versionsBar()->hoverCard()->isVisible());
        VersionHoverCard *card = app.view().versionsBar()->hoverCard();
        // The tags come last on the card, so the final two lines are their heading and the names.
        QCOMPARE(card->lines().mid(card->lines().size() - 2), QStringList({"Tags:", "Urgent"}));
        const QList<TagChip *> chips = card->findChildren<TagChip *>();
        QCOMPARE(chips.size(), 1);
        QCOMPARE(chips[0]->tag().color, std::optional<QString>("#ef4444"));
        // Chips on the card are for reading only; those in the picker do have a remove button.
        QVERIFY(!chips[0]->removeButton());
    }

    // A tag made in the dialog is kept at once but joins the version only on "Save Tags".
    void createdTagIsAttachedOnlyOnSave() {
        TempDataDir data;
        Window app(data);
        QVERIFY(app.started());
        const QStringList ids = app.openChat("One", 1);
        app.openTags(0);
        app.openMenu();
        // No tags yet: no "Select Tags", only the way to make one.
        QVERIFY(!app.menu()->selectLabel()->isVisible());
        // With no tags the separator is left out too, not just the label.
        QCOMPARE(app.menuEntries(), QStringList{"Create New Tag"});
        QCOMPARE(app.menu()->width(), 300);

        app.chooseInMenu("Create New Tag");
        TagCreateForm *form = app.menu()->form();
        QVERIFY(app.menu()->isVisible() && app.menu()->showsForm());
        QCOMPARE(form->nameField()->placeholderText(), QString("Tag name"));
        QStringList swatches;
        // A "*" marks the checked swatch, which shows that the first colour is chosen until
        // another is clicked.
        for (QToolButton *swatch : form->swatches())
            swatches << swatch->toolTip() + (swatch->isChecked() ? "*" : "");
        QCOMPARE(swatches, QStringList({"#ef4444*", "#f97316", "#f59e0b", "#84cc16", "#10b981",
                                        "#06b6d4", "#3b82f6", "#8b5cf6", "#ec4899"}));
        QTRY_VERIFY(form->nameField()->hasFocus());
        QVERIFY(!form->createButton()->isEnabled());
        // Blanks alone don't count as a name.
        QTest::keyClicks(form->nameField(), "   ");
        QVERIFY(!form->createButton()->isEnabled());
        Window::click(form->swatches()[2]);
        QCOMPARE(form->chosenColor(), QString("#f59e0b"));
        // Added to the three blanks typed before, so the field holds "   Kites " and the stored
        // name "Kites" proves trimming at both ends.
        QTest::keyClicks(form->nameField(), "Kites ");
        Window::click(form->createButton());

        // Stored trimmed in the chosen colour, chosen, and the menu back to its list.
        QTRY_VERIFY(!app.menu()->showsForm());
        QVERIFY(app.menu()->isVisible());
        QCOMPARE(app.store().state().tags.size(), 1);
        const Tag kites = app.store().state().tags.first();
        QCOMPARE(kites.name, QString("Kites"));
        QCOMPARE(kites.color, std::optional<QString>("#f59e0b"));
        QCOMPARE(app.pending(), QStringList{"Kites"});
        QCOMPARE(app.menuEntries(), QStringList({"Kites*", "--", "Create New Tag"}));
        QVERIFY(form->nameField()->text().isEmpty());

        // Cancel: the version keeps no tag; the tag stays and the sidebar lists it.
        QTest::keyClick(app.menu()->list(), Qt::Key_Escape);
        QTRY_VERIFY(!app.menu()->isVisible());
        Window::click(app.dialog()->cancelButton());
        // A version's tags are optional; value_or() makes an absent list and an empty one both
        // count as no tags.
        QVERIFY(!app.store().getHistoryItem(ids[0])->tags.value_or(QList<Tag>()).size());
        // Without this wait the next check could pass merely because a wrongly made write had not
        // landed yet.
        await(app.store().waitForWrites());
        QCOMPARE(app.storedTags(ids[0], VersionType::main), QStringList());
        QTRY_VERIFY(app.content->sidebar()->mainView()->tags()->isVisible());
        QCOMPARE(app.content->sidebar()->mainView()->tagList()->model()->rowCount(), 1);

        // Opened again: nothing pending, the chosen colour remembered.
        app.openTags(0);
        QCOMPARE(app.pending(), QStringList());
        app.openMenu();
        QCOMPARE(app.menuEntries(), QStringList({"Kites", "--", "Create New Tag"}));
        QVERIFY(app.menu()->selectLabel()->isVisible());
        app.chooseInMenu("Kites");
        // Choosing keeps the menu open; choosing again takes the tag out.
        QVERIFY(app.menu()->isVisible());
        QCOMPARE(app.menuEntries(), QStringList({"Kites*", "--", "Create New Tag"}));
        // The three clicks on Kites go on, off, on. The last one leaves it chosen, and that is
        // what the save below attaches.
        app.chooseInMenu("Kites");
        QCOMPARE(app.pending(), QStringList());
        app.chooseInMenu("Kites");
        app.chooseInMenu("Create New Tag");
        // `form` was fetched during the first opening, so this relies on the same form object
        // living on after the dialog closes.
        QCOMPARE(form->chosenColor(), QString("#f59e0b"));
        // Cancel in the form returns to the list with the menu still open.
        QTest::keyClicks(form->nameField(), "half");
        // Cancelling the form drops only the half-typed name; Kites stays chosen, as the save
        // shows.
        Window::click(form->cancelButton());
        QVERIFY(app.menu()->isVisible() && !app.menu()->showsForm());
        QVERIFY(form->nameField()->text().isEmpty());
        QTest::keyClick(app.menu()->list(), Qt::Key_Escape);
        QTRY_VERIFY(!app.menu()->isVisible());

        Window::click(app.dialog()->saveButton());
        QTRY_VERIFY(!app.dialog()->isVisible());
        QCOMPARE(names(app.store().getHistoryItem(ids[0])->tags.value_or(QList<Tag>())),
                 QStringList{"Kites"});
        await(app.store().waitForWrites());
        QCOMPARE(app.storedTags(ids[0], VersionType::main), QStringList{"Kites"});
    }

    void duplicateNameKeepsTheForm() {
        TempDataDir data;
        Window app(data);
        QVERIFY(app.started());
        // The existing tag has a capital letter, so typing "urgent" below tests a match that
        // differs only in case.
        app.tag("Urgent");
        app.openChat("One", 1);
        app.openTags(0);
        app.openMenu();
        app.chooseInMenu(QStringLiteral("Create New Tag"));
        TagCreateForm *form = app.menu()->form();
        QTRY_VERIFY(form->nameField()->hasFocus());
        QTest::keyClicks(form->nameField(), "urgent");
        // Taken, in any letter case: said at once, with nothing to press.
        QVERIFY(!form->createButton()->isEnabled());
        // Replaces the whole text, where typing would add to "urgent", so the exact spelling is
        // tried as well.
        form->nameField()->setText(QStringLiteral("Urgent"));
        QVERIFY(!form->createButton()->isEnabled());
        QVERIFY(app.menu()->isVisible() && app.menu()->showsForm());
        QCOMPARE(form->nameField()->text(), QString("Urgent"));
        QCOMPARE(app.store().state().tags.size(), 1);
        QCOMPARE(app.pending(), QStringList());

        // Escape in the field returns the menu to its list, closed.
        form->nameField()->setFocus();
        // Escape here closes the whole menu, whereas the form's cancel button goes back to the
        // list and leaves the menu open.
        QTest::keyClick(form->nameField(), Qt::Key_Escape);
        QTRY_VERIFY(!app.menu()->isVisible());
        QVERIFY(!app.menu()->showsForm());
        QVERIFY(form->nameField()->text().isEmpty());
        // Escape also rejects a QDialog by default, so the key must not travel on from the menu to
        // the dialog.
        QVERIFY(app.dialog()->isVisible());
    }

    // The pending selection follows the version it is for; Save adds and removes.
    void saveAddsAndRemoves() {
        TempDataDir data;
        Window app(data);
        QVERIFY(app.started());
        const Tag a = app.tag("Alpha");
        const Tag b = app.tag("Beta");
        app.tag("Gamma");
        const QStringList ids = app.openChat("Two", 2);
        await(app.store().addTagToVersion(ids[1], VersionType::revision, a.id));
        await(app.store().addTagToVersion(ids[1], VersionType::revision, b.id));

        app.openTags(1);
        QCOMPARE(app.pending(), QStringList({"Alpha", "Beta"}));
        TagChip *alpha = app.picker()->chips().first();
        QCOMPARE(alpha->removeButton()->accessibleName(), QString("Remove Alpha"));
        Window::click(alpha->removeButton());
        QCOMPARE(app.pending(), QStringList{"Beta"});
        // Index 2 is Gamma, the last of the three tags. It isn't selected yet, so toggle() adds
        // it, after Beta.
        app.picker()->toggle(app.store().state().tags.at(2).id);
        QCOMPARE(app.pending(), QStringList({"Beta", "Gamma"}));

        // Given the same version and tags again, the pending choice stays; given another
        // version it starts again from that version's tags.
        app.dialog()->setVersion(ids[1], VersionType::revision, app.dialog()->currentTags());
        QCOMPARE(app.pending(), QStringList({"Beta", "Gamma"}));
        app.dialog()->setVersion(ids[0], VersionType::main, {});
        QCOMPARE(app.pending(), QStringList());
        Window::click(app.dialog()->cancelButton());
        // Nothing was saved, so the selection comes from the version's own tags again: Alpha is
        // back and Gamma is gone.
        app.openTags(1);
        QCOMPARE(app.pending(), QStringList({"Alpha", "Beta"}));

        // From Alpha and Beta, this removes Alpha and the menu adds Gamma. The save thus has to
        // take one tag off, put one on and leave Beta alone.
        Window::click(app.picker()->chips().first()->removeButton());
        app.openMenu();
        app.chooseInMenu("Gamma");
        QTest::keyClick(app.menu()->list(), Qt::Key_Escape);
        QTRY_VERIFY(!app.menu()->isVisible());
        Window::click(app.dialog()->saveButton());
        QTRY_VERIFY(!app.dialog()->isVisible());
        // v1 is not among the revisions, so the first one is v2, whose id is ids[1].
        const Revision &revision = app.store().getHistoryItem(ids[0])->revisions.first();
        QCOMPARE(names(revision.tags.value_or(QList<Tag>())), QStringList({"Beta", "Gamma"}));
        // Tags belong to a single version: saving those of v2 must leave v1 without any.
        QCOMPARE(names(app.store().getHistoryItem(ids[0])->tags.value_or(QList<Tag>())),
                 QStringList());
        await(app.store().waitForWrites());
        QCOMPARE(app.storedTags(ids[1], VersionType::revision), QStringList({"Beta", "Gamma"}));
        QCOMPARE(app.chip(1)->tagButton()->toolTip(), QString("Manage tags"));
    }

    // Any tagged version puts its chat in the tag view once; taking the tag off takes it out.
    void tagViewListsChatsWithATaggedVersion() {
        TempDataDir data;
        Window app(data);
        QVERIFY(app.started());
        const Tag kites = app.tag("Kites");
        const QStringList second = app.openChat("Second beta", 2);
        const QStringList first = app.openChat("First alpha", 3);
        // Tags v1 and v3 of "First alpha", the chat opened last. With two tagged versions it would
        // appear twice if the view listed versions and not chats.
        for (const int index : {0, 2}) {
            app.openTags(index);
            app.picker()->toggle(kites.id);
            Window::click(app.dialog()->saveButton());
            QTRY_VERIFY(!app.dialog()->isVisible());
        }
        app.content->openChat(second[0]);
        // The bar may still show the three chips of the other chat; waiting for two makes sure
        // index 1 is v2 of "Second beta".
        QTRY_COMPARE(app.view().versionsBar()->chips().size(), 2);
        app.openTags(1);
        app.picker()->toggle(kites.id);
        Window::click(app.dialog()->saveButton());
        QTRY_VERIFY(!app.dialog()->isVisible());

        HistorySidebar &sidebar = *app.content->sidebar();
        sidebar.showTag(kites.id);
        SidebarChatsView *view = sidebar.tagView();
        QCOMPARE(view->heading()->text(), QString("Tag: Kites"));
        // Reads the model afresh on each call. The day heading is a row as well, and the chats
        // were all made in this run, so they fall under "Today".
        auto rows = [view] {
            QStringList texts;
            for (int row = 0; row < view->list()->model()->rowCount(); ++row)
                texts << view->list()->model()->index(row, 0).data().toString();
            return texts;
        };
        QCOMPARE(rows(), QStringList({"Today", "First alpha", "Second beta"}));

        // Searching within the tag's chats.
        QTest::keyClicks(sidebar.searchField(), "ALPHA");
        QTRY_COMPARE(rows(), QStringList({"Today", "First alpha"}));
        sidebar.searchField()->clear();
        QTRY_COMPARE(rows(), QStringList({"Today", "First alpha", "Second beta"}));

        // Removing the tag from the one version of the second chat.
        app.openTags(1);
        // "Second beta" is still the open chat, so index 1 is its v2, the only version of it with
        // the tag.
        QCOMPARE(app.pending(), QStringList{"Kites"});
        Window::click(app.picker()->chips().first()->removeButton());
        Window::click(app.dialog()->saveButton());
        // The view has to drop the chat by itself, as showTag() is not called again.
        QTRY_COMPARE(rows(), QStringList({"Today", "First alpha"}));
        await(app.store().waitForWrites());
        QCOMPARE(app.storedTags(second[1], VersionType::revision), QStringList());
        // Both tagged versions of the other chat keep the tag, so the removal touched one version
        // and not the tag itself.
        QCOMPARE(app.storedTags(first[0], VersionType::main), QStringList{"Kites"});
        QCOMPARE(app.storedTags(first[2], VersionType::revision), QStringList{"Kites"});
        QCOMPARE(app.storedTags(first[1], VersionType::revision), QStringList());
    }

    // From a version chip to saved tags, a new one among them, without the mouse.
    void keyboardOnly() {
        TempDataDir data;
        Window app(data);
        QVERIFY(app.started());
        app.tag("Draft");
        const QStringList ids = app.openChat("Keys", 2);
        QTRY_COMPARE(app.view().versionsBar()->chips().size(), 2);
        // A widget gets the keyboard focus only in an active window, and press() depends on the
        // focus.
        app.window->activateWindow();
        app.chip(1)->selectButton()->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(app.chip(1)->selectButton()->hasFocus());

        press(Qt::Key_Tab);
        QVERIFY(app.chip(1)->tagButton()->hasFocus());
        // The focus alone must bring the button into sight; this test never moves the pointer.
        QVERIFY(app.chip(1)->tagVisible());
        press(Qt::Key_Return);
        QTRY_VERIFY(app.dialog() && app.dialog()->isVisible());
        // The dialog opens with the focus on the add button, which is why Space can follow
        // directly.
        QTRY_VERIFY(app.picker()->addButton()->hasFocus());
        press(Qt::Key_Space);
        QTRY_VERIFY(app.menu()->isVisible());
        QTRY_VERIFY(app.menu()->list()->hasFocus());
        press(Qt::Key_Space); // the first entry, Draft
        QVERIFY(app.menu()->isVisible());
        QCOMPARE(app.pending(), QStringList{"Draft"});
        // The separator can't be selected, so Down goes from Draft past it to the create entry.
        press(Qt::Key_Down);
        QCOMPARE(app.menu()->list()->currentRow(), app.menu()->createRow());
        press(Qt::Key_Return);
        QVERIFY(app.menu()->showsForm());
        QTRY_VERIFY(app.menu()->form()->nameField()->hasFocus());
        // The colour by the keyboard too: Tab into the swatches, an arrow to the next one.
        press(Qt::Key_Tab);
        QVERIFY(app.menu()->form()->swatches()[0]->hasFocus());
        press(Qt::Key_Right);
        QVERIFY(app.menu()->form()->swatches()[1]->hasFocus());
        // Space picks the second swatch, #f97316, in place of the default #ef4444.
        press(Qt::Key_Space);
        QCOMPARE(app.menu()->form()->chosenColor(), QString("#f97316"));
        // The focus is put back by a call and not by keys; the typing below goes to whatever
        // widget has it.
        app.menu()->form()->focusName();
        QTest::keyClicks(QApplication::focusWidget(), "Mine");
        press(Qt::Key_Return);
        QTRY_VERIFY(!app.menu()->showsForm());
        QCOMPARE(app.pending(), QStringList({"Draft", "Mine"}));
        press(Qt::Key_Escape);
        QTRY_VERIFY(!app.menu()->isVisible());
        // The closing menu must hand the focus back here, or the Tab presses that follow would not
        // reach Cancel and then Save.
        QTRY_VERIFY(app.picker()->addButton()->hasFocus());
        press(Qt::Key_Tab);
        QVERIFY(app.dialog()->cancelButton()->hasFocus());
        press(Qt::Key_Tab);
        QVERIFY(app.dialog()->saveButton()->hasFocus());
        press(Qt::Key_Space);
        QTRY_VERIFY(!app.dialog()->isVisible());

        const Revision &revision = app.store().getHistoryItem(ids[0])->revisions.first();
        QCOMPARE(names(revision.tags.value_or(QList<Tag>())), QStringList({"Draft", "Mine"}));
        await(app.store().waitForWrites());
        QCOMPARE(app.storedTags(ids[1], VersionType::revision), QStringList({"Draft", "Mine"}));
    }

    void tagsSurviveARestart() {
        TempDataDir data;
        QStringList ids;
        {
            // The inner scope ends this Window, and with it the wait for its writes, before the
            // next one opens the same database. `data` and `ids` outlive it.
            Window app(data);
            QVERIFY(app.started());
            ids = app.openChat("Kept", 2);
            for (const int index : {0, 1}) {
                app.openTags(index);
                app.openMenu();
                // Index 0 gives "Keep 1" on v1 and index 1 gives "Keep 2" on v2, so tags swapped
                // between versions would show up after the restart.
                app.createInMenu(QStringLiteral("Keep %1").arg(index + 1));
                // The form closes once the tag is made and chosen; saving earlier could miss it.
                QTRY_VERIFY(!app.menu()->showsForm());
                QTest::keyClick(app.menu()->list(), Qt::Key_Escape);
                QTRY_VERIFY(!app.menu()->isVisible());
                Window::click(app.dialog()->saveButton());
                QTRY_VERIFY(!app.dialog()->isVisible());
            }
        }
        Window again(data);
        QVERIFY(again.started());
        // started() has waited for the history and the tags to load, so the state can be read
        // without polling.
        QCOMPARE(names(again.store().state().tags), QStringList({"Keep 1", "Keep 2"}));
        const HistoryItem *chat = again.store().getHistoryItem(ids[0]);
        // The pointer is null if the chat was not loaded, and the next lines dereference it.
        QVERIFY(chat);
        QCOMPARE(names(chat->tags.value_or(QList<Tag>())), QStringList{"Keep 1"});
        QCOMPARE(names(chat->revisions.first().tags.value_or(QList<Tag>())), QStringList{"Keep 2"});
        again.content->openChat(ids[0]);
        QTRY_COMPARE(again.view().versionsBar()->chips().size(), 2);
        QCOMPARE(again.chip(0)->tagButton()->toolTip(), QString("Manage tags"));
        QCOMPARE(again.chip(1)->tagButton()->toolTip(), QString("Manage tags"));
    }
};

// The Q_OBJECT class is defined in this .cpp, so its moc output has to be included here, after the
// definition.
QTEST_MAIN(TestManageTags)
#include "tst_managetags.moc"
