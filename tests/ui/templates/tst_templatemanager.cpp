/*
 * Drives the prompt template dialog and the template picker with simulated clicks and typing, then
 * checks the settings they leave in the store. Setup builds an AppCore on a temporary folder and a
 * dialog on that core's store; dialog actions end up in settings().systemPrompts, which the tests
 * read back through templates(). Visibility checks need open() first, because children of an
 * unshown dialog do not count as visible. Since restart() replaces both core and dialog, row
 * pointers and references taken before it must not be used afterwards, and the new dialog has to
 * be opened again.
 */
#include "tempdatadir.h"

#include "refine/appcore.h"
#include "refine/builtintemplates.h"
#include "storage/appstore.h"
#include "ui/templates/templateaddform.h"
#include "ui/templates/templatemanagerdialog.h"
#include "ui/templates/templatepicker.h"
#include "ui/templates/templatepickerpopup.h"
#include "ui/templates/templaterow.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <memory>

using namespace quilltide;
using namespace quilltide::test;

namespace {

// The dialog over a real store on a temporary data folder, outside the host: the template
// list lives in the persisted settings, which is what a restart reads back.
struct Setup {
    // Declaration order matters: core takes its paths from data, and dialog's initializer calls
    // store(), which dereferences core. Destruction runs in reverse, so the dialog goes before the
    // store it was built on, and the folder goes last.
    TempDataDir data;
    std::unique_ptr<AppCore> core = std::make_unique<AppCore>(nullptr, data.paths());
    std::unique_ptr<TemplateManagerDialog> dialog =
        std::make_unique<TemplateManagerDialog>(store());

    AppStore &store() const { return core->store(); }
    const QList<SystemPrompt> &templates() const { return store().settings().systemPrompts; }

    // Waits for the window system to expose the dialog. Without it, isVisible() on the rows and
    // buttons would be false however the dialog had set them.
    bool open() {
        dialog->show();
        return QTest::qWaitForWindowExposed(dialog.get());
    }
    // Saves the settings explicitly, then tears down in dependency order: the dialog refers to the
    // store, and the store belongs to the core.
    void restart() {
        store().persistNow();
        dialog.reset();
        // Reset separately because a plain assignment would construct the new AppCore while the
        // old one was still alive on the same folder.
        core.reset();
        core = std::make_unique<AppCore>(nullptr, data.paths());
        dialog = std::make_unique<TemplateManagerDialog>(store());
    }
    // Goes through the widgets rather than the store, so trimming and the enabled state of the add
    // button apply. Both arguments need non-blank text and the name must not be a built-in's, or
    // the final click adds nothing.
    void addThroughForm(const QString &name, const QString &content) {
        QTest::mouseClick(dialog->addNewButton(), Qt::LeftButton);
        TemplateAddForm *form = dialog->addForm();
        QTest::keyClicks(form->nameField(), name);
        form->contentField()->setPlainText(content);
        QTest::mouseClick(form->addButton(), Qt::LeftButton);
    }
    // Null when no row has that id, which is how a test sees that a deletion took the row away.
    TemplateRow *row(const QString &id) const { return dialog->row(id); }
    TemplateRow *lastRow() const { return dialog->rows().constLast(); }
};

void click(QAbstractButton *button) {
    QTest::mouseClick(button, Qt::LeftButton);
}

// The group labels of the picker's open list, in order.
QStringList pickerGroups(TemplatePicker &picker) {
    // Headings are told apart from templates by their flags: an item with no flags can be neither
    // selected nor enabled. The popup is opened and hidden again on each call, so a test can
    // compare the groups before and after a change.
    picker.openPopup();
    QStringList groups;
    QListWidget *list = picker.popup()->list();
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->flags() == Qt::NoItemFlags)
            groups << list->item(i)->text();
    picker.popup()->hide();
    return groups;
}

// Ids of two built-in templates. The tests also rely on this one heading the list, since they read
// it back through templates().first().
const QString costar = QStringLiteral("costar-framework");
const QString rtf = QStringLiteral("rtf-framework");

} // namespace

class TestTemplateManager : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The negative lookahead matches any warning that does not begin with the quoted text, so that
    // one message from the platform plugin is let through and other warnings fail the test. Qt
    // Test drops such patterns when a test function ends, hence init() and not initTestCase().
    void init() {
        QTest::failOnWarning(QRegularExpression(
            QStringLiteral("^(?!This plugin does not support propagateSizeHints).*")));
    }

    void listsEveryTemplateWithItsMarker() {
        Setup s;
        QVERIFY(s.open());
        QCOMPARE(s.dialog->windowTitle(), QStringLiteral("Prompt Templates"));
        QCOMPARE(s.dialog->rows().size(), 19);
        QCOMPARE(s.dialog->rows().first()->prompt().id, costar);
        for (TemplateRow *row : s.dialog->rows()) {
            QVERIFY(row->defaultMarker()->isVisible());
            QVERIFY(!row->contentView()->isVisible());
            QCOMPARE(row->disclosureButton()->accessibleName(), row->prompt().name);
        }
        QVERIFY(s.dialog->maximumWidth() <= TemplateManagerDialog::kMaxWidth);
    }

    // Over the smallest window the dialog stays inside it: every row's buttons and "Add New"
    // within reach, none past the edge.
    void fitsTheSmallestWindow() {
        TempDataDir data;
        auto core = std::make_unique<AppCore>(nullptr, data.paths());
        QWidget window;
        window.resize(600, 500);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        TemplateManagerDialog dialog(core->store(), &window);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // Polled because the size may still settle after the window is exposed. The limits leave a
        // margin inside the 600 by 500 window: 570 is 95 percent of its width and 425 is 85
        // percent of its height.
        QTRY_VERIFY(dialog.width() <= 570);
        QVERIFY(dialog.height() <= 425);
        const QRect inside = dialog.rect();
        QWidget *add = dialog.addNewButton();
        QVERIFY(inside.contains(QRect(add->mapTo(&dialog, QPoint(0, 0)), add->size())));
        for (TemplateRow *row : dialog.rows())
            for (QAbstractButton *button : row->findChildren<QAbstractButton *>())
                if (button->isVisible())
                    QVERIFY2(button->mapTo(&dialog, QPoint(button->width(), 0)).x() <=
                                 inside.right() + 1,
                             qPrintable(row->prompt().name));
    }

    // The form opens in place of "Add New"; blank-only fields keep "Add Template" disabled;
    // what is added is trimmed, filed as "user" and listed last without "(default)".
    void addFormTrimsAndAppends() {
        Setup s;
        QVERIFY(s.open());
        QVERIFY(!s.dialog->addForm()->isVisible());
        click(s.dialog->addNewButton());
        TemplateAddForm *form = s.dialog->addForm();
        QVERIFY(form->isVisible());
        QVERIFY(!s.dialog->addNewButton()->isVisible());
        QCOMPARE(form->nameField()->placeholderText(), QStringLiteral("Template name"));
        QCOMPARE(form->contentField()->placeholderText(),
                 QStringLiteral("System prompt content..."));

        QVERIFY(!form->addButton()->isEnabled());
        QTest::keyClicks(form->nameField(), QStringLiteral("   "));
        form->contentField()->setPlainText(QStringLiteral("\n\t "));
        QVERIFY(!form->addButton()->isEnabled());
        // One valid field is not enough; the button stays disabled until the content has text as
        // well.
        form->nameField()->setText(QStringLiteral("  My Template \t"));
        QVERIFY(!form->addButton()->isEnabled());
        form->contentField()->setPlainText(QStringLiteral("\n  Be brief.\nAlways.  \n"));
        QVERIFY(form->addButton()->isEnabled());
        click(form->addButton());

        QCOMPARE(s.templates().size(), 20);
        const SystemPrompt &added = s.templates().constLast();
        QCOMPARE(added.name, QStringLiteral("My Template"));
        // Only the ends are trimmed: the leading newline and spaces and the trailing ones go,
        // while the line break between the two sentences stays.
        QCOMPARE(added.content, QStringLiteral("Be brief.\nAlways."));
        QCOMPARE(added.category, QStringLiteral("user"));
        QVERIFY(!added.isDefault);
        QVERIFY(!added.description);
        QCOMPARE(s.lastRow()->prompt().id, added.id);
        QVERIFY(!s.lastRow()->defaultMarker()->isVisible());
        QVERIFY(!form->isVisible());
        QVERIFY(s.dialog->addNewButton()->isVisible());
        QCOMPARE(form->nameField()->text(), QString());
        QCOMPARE(form->contentField()->toPlainText(), QString());

        // Cancel empties the form too.
        click(s.dialog->addNewButton());
        QTest::keyClicks(form->nameField(), QStringLiteral("draft"));
        click(form->cancelButton());
        QVERIFY(!form->isVisible());
        // Reopening shows that the cancelled draft is gone from the form, and the count of 20 that
        // it did not reach the list either.
        click(s.dialog->addNewButton());
        QCOMPARE(form->nameField()->text(), QString());
        QCOMPARE(s.templates().size(), 20);
    }

    void oneRowOpenAtATime() {
        Setup s;
        QVERIFY(s.open());
        TemplateRow *first = s.row(costar);
        TemplateRow *second = s.row(rtf);
        click(first->disclosureButton());
        QVERIFY(first->contentView()->isVisible());
        QCOMPARE(first->contentView()->toPlainText(), first->prompt().content);
        QVERIFY(first->contentView()->isReadOnly());
        QVERIFY(first->contentView()->maximumHeight() <= 120);
        QCOMPARE(first->disclosureButton()->accessibleDescription(), QStringLiteral("Expanded"));

        // Opening the second row closes the first without a click on it. A further click on the
        // open row's own button closes that one too, so having no row open is a valid state.
        click(second->disclosureButton());
        QVERIFY(!first->contentView()->isVisible());
        QVERIFY(second->contentView()->isVisible());
        click(second->disclosureButton());
        QVERIFY(!second->contentView()->isVisible());
    }

    // One editor at a time: moving it discards the first row's draft; Save refuses blank
    // fields and keeps the editor; a saved edit keeps the template's id, place and marker.
    void editorMovesAndRefusesBlanks() {
        Setup s;
        QVERIFY(s.open());
        TemplateRow *first = s.row(costar);
        TemplateRow *second = s.row(rtf);
        // Copied, not referenced, because the row's prompt changes once an edit is saved and the
        // later checks need the values from before.
        const SystemPrompt original = first->prompt();

        click(first->editButton());
        QVERIFY(first->nameEditor()->isVisible());
        QCOMPARE(first->nameEditor()->text(), original.name);
        QCOMPARE(first->contentEditor()->toPlainText(), original.content);
        first->nameEditor()->setText(QStringLiteral("Unsaved draft"));

        click(second->editButton());
        QVERIFY(!first->isEditing());
        QVERIFY(second->isEditing());
        QVERIFY(first->disclosureButton()->isVisible());
        QCOMPARE(s.templates().first(), original);
        // The editor is filled from the stored template each time it opens, so the abandoned draft
        // does not come back.
        click(first->editButton());
        QCOMPARE(first->nameEditor()->text(), original.name);
        QVERIFY(!second->isEditing());

        // Each pair has exactly one blank field, the name first and then the content, so a check
        // that looked at only one of them would be caught.
        for (const auto &[name, content] :
             {std::pair{QStringLiteral("  "), QStringLiteral("text")},
              std::pair{QStringLiteral("Name"), QStringLiteral(" \n ")}}) {
            first->nameEditor()->setText(name);
            first->contentEditor()->setPlainText(content);
            click(first->saveButton());
            QVERIFY(first->isEditing());
            QCOMPARE(s.templates().first(), original);
        }

        first->nameEditor()->setText(QStringLiteral(" Renamed "));
        first->contentEditor()->setPlainText(QStringLiteral(" New content "));
        click(first->saveButton());
        QVERIFY(!first->isEditing());
        const SystemPrompt &saved = s.templates().first();
        QCOMPARE(saved.id, costar);
        QCOMPARE(saved.name, QStringLiteral("Renamed"));
        QCOMPARE(saved.content, QStringLiteral("New content"));
        QCOMPARE(saved.description, original.description);
        QCOMPARE(saved.category, original.category);
        QVERIFY(s.row(costar)->defaultMarker()->isVisible());
        // Compares pointers: saving updates the existing row instead of rebuilding it, which is
        // why first can still be used below.
        QCOMPARE(s.dialog->rows().first(), first);

        // Cancel discards.
        click(first->editButton());
        first->nameEditor()->setText(QStringLiteral("Thrown away"));
        click(first->cancelButton());
        QCOMPARE(s.templates().first().name, QStringLiteral("Renamed"));
    }

    // Deleting acts at once; the selected template gives way to the first remaining one; the
    // last template cannot be deleted.
    // A user template may not take a built-in's name, however it is typed; the built-ins
    // themselves keep theirs.
    void builtInNamesAreReserved() {
        Setup setup;
        QVERIFY(setup.open());
        const QString builtIn = BuiltInTemplates::all().first().name;
        click(setup.dialog->addNewButton());
        TemplateAddForm *form = setup.dialog->addForm();
        form->contentField()->setPlainText(QStringLiteral("Be brief."));
        // Typed in capitals to show that the comparison with built-in names ignores case.
        QTest::keyClicks(form->nameField(), builtIn.toUpper());
        QVERIFY(!form->addButton()->isEnabled());
        // Uses isHidden() because it reports the label's own state, whether or not its parents are
        // on screen.
        QVERIFY(!form->nameProblem()->isHidden());
        QVERIFY(form->nameProblem()->text().contains(builtIn));
        form->nameField()->setText(QStringLiteral("My own"));
        QVERIFY(form->addButton()->isEnabled());
        QVERIFY(form->nameProblem()->isHidden());
        click(form->addButton());
        QCOMPARE(setup.templates().last().name, QStringLiteral("My own"));

        // Renaming the user template to a built-in's name is refused in place.
        TemplateRow *mine = setup.lastRow();
        click(mine->editButton());
        mine->nameEditor()->setText(builtIn);
        QVERIFY(!mine->saveButton()->isEnabled());
        QVERIFY(!mine->nameProblem()->isHidden());
        // The click on the disabled button must leave the stored name as it was.
        click(mine->saveButton());
        QCOMPARE(setup.templates().last().name, QStringLiteral("My own"));
        // A built-in may be saved under its own name.
        TemplateRow *first = setup.dialog->rows().first();
        click(first->editButton());
        // A check against built-in names must make an exception for the row's own template, or an
        // unchanged built-in could not be saved.
        QVERIFY(first->saveButton()->isEnabled());
        QVERIFY(first->nameProblem()->isHidden());
    }

    // Starts by deleting the selected template, so a replacement selection has to be found, then
    // removes rows from the end until the remaining one refuses.
    void deleteDownToTheLastTemplate() {
        Setup s;
        QVERIFY(s.open());
        s.store().updateSettings([](AppSettings &settings) {
            settings.selectedPromptId = QStringLiteral("rtf-framework");
        });
        click(s.row(rtf)->deleteButton());
        QCOMPARE(s.templates().size(), 18);
        QVERIFY(!s.row(rtf));
        // The replacement is general-enhancer even though costar-framework still heads the rows,
        // so the fallback does not follow the row order.
        QCOMPARE(s.store().settings().selectedPromptId, QStringLiteral("general-enhancer"));

        while (s.templates().size() > 1)
            click(s.dialog->rows().constLast()->deleteButton());
        QCOMPARE(s.dialog->rows().size(), 1);
        TemplateRow *last = s.dialog->rows().first();
        QVERIFY(!last->deleteButton()->isEnabled());
        click(last->deleteButton());
        QCOMPARE(s.templates().size(), 1);
    }

    void pickerShowsTheUserGroupWhileAUserTemplateExists() {
        Setup s;
        // The picker shares only the store with the dialog, so what it shows after an add or a
        // delete must have come through the settings.
        TemplatePicker picker(s.store());
        const QStringList builtInGroups{
            QStringLiteral("📝 Text Generation"), QStringLiteral("💻 Code Generation"),
            QStringLiteral("🤖 Agent Generation"), QStringLiteral("🎨 Image Generation"),
            QStringLiteral("🎬 Video Generation")};
        QCOMPARE(pickerGroups(picker), builtInGroups);

        QVERIFY(s.open());
        s.addThroughForm(QStringLiteral("Mine"), QStringLiteral("content"));
        // The id is copied because the list entry it comes from is deleted below.
        const QString mine = s.templates().constLast().id;
        s.store().updateSettings([&](AppSettings &settings) { settings.selectedPromptId = mine; });
        QCOMPARE(pickerGroups(picker),
                 builtInGroups + QStringList{QStringLiteral("👤 User Generated")});

        click(s.row(mine)->deleteButton());
        QCOMPARE(pickerGroups(picker), builtInGroups);
        QCOMPARE(s.store().settings().selectedPromptId, QStringLiteral("general-enhancer"));
    }

    // With a user template the whole list survives a restart, edited built-ins included;
    // without one, edits to built-ins are undone.
    void restartKeepsTheListOnlyWithAUserTemplate() {
        Setup s;
        QVERIFY(s.open());
        click(s.row(costar)->editButton());
        s.row(costar)->nameEditor()->setText(QStringLiteral("Edited COSTAR"));
        click(s.row(costar)->saveButton());

        s.restart();
        QCOMPARE(s.templates().first().name, QStringLiteral("COSTAR Framework"));

        // The restart made a new, unshown dialog. The same edit is repeated because the restart
        // undid the first one; this time a user template goes with it.
        QVERIFY(s.open());
        click(s.row(costar)->editButton());
        s.row(costar)->nameEditor()->setText(QStringLiteral("Edited COSTAR"));
        click(s.row(costar)->saveButton());
        s.addThroughForm(QStringLiteral("Mine"), QStringLiteral("Do it well."));
        // Copied by value, as restart() destroys the store that owns the list.
        const QList<SystemPrompt> before = s.templates();

        s.restart();
        QCOMPARE(s.templates(), before);
        QCOMPARE(s.templates().first().name, QStringLiteral("Edited COSTAR"));
        QCOMPARE(s.dialog->rows().constLast()->prompt().name, QStringLiteral("Mine"));
    }
};

// The test class is defined in this .cpp, so its moc output is included below; the meta object and
// the list of test slots come from there.
QTEST_MAIN(TestTemplateManager)
#include "tst_templatemanager.moc"
