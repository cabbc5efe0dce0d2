/*
 * Checks the export of the chat history into a folder and the way of templates out to a file and
 * back in. Inside supplies a temporary data folder, fake host services and a database on top of
 * them. The fake file chooser takes its answers from the pickedPaths queue, so a test has to
 * enqueue a path before it starts the action that asks for one. Results are read from the dialog's
 * signals and labels, the files on disk and the store.
 */
#include "awaittask.h"
#include "fakehostservices.h"
#include "tempdatadir.h"

#include "host/sqlite/sqlitedatabaseservice.h"
#include "refine/exchange/templatefiles.h"
#include "refine/exchange/templatetransfer.h"
#include "storage/appstore.h"
#include "storage/historydatabase.h"
#include "storage/localstorage.h"
#include "ui/settings/historyexportdialog.h"

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using namespace quilltide;
using namespace quilltide::test;

namespace {

// The database is declared last and so destroyed first, before the services it points to and the
// folder its file lies in.
struct Inside {
    TempDataDir data;
    FakeHostServices host{data.path()};
    std::unique_ptr<HistoryDatabase> database;

    Inside() {
        // HistoryDatabase gets the services in its constructor, so the SQLite service is
        // registered ahead of it.
        host.services().registerDatabase(
            std::make_unique<SqliteDatabaseService>(data.paths().databaseFile()));
        database = std::make_unique<HistoryDatabase>(&host.services());
    }
};

SystemPrompt prompt(const QString &name, const QString &content, bool builtIn = false) {
    SystemPrompt p;
    // The id is the name in lower case, so two names that differ only in case, such as "X" and
    // "x", also share an id.
    p.id = name.toLower();
    p.name = name;
    p.content = content;
    p.isDefault = builtIn;
    return p;
}

} // namespace

class TestHistoryExport : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Makes any warning fail the test. Qt forgets this setting after each test function, so it is
    // set anew in init().
    void init() { QTest::failOnWarning(QRegularExpression(QStringLiteral(".*"))); }

    // The folder picked in the dialog gets one file per chat; the bar shows the chats written.
    void exportsIntoThePickedFolderWithProgress() {
        Inside inside;
        for (int n = 0; n < 30; ++n) {
            HistoryItem chat;
            chat.id = QStringLiteral("chat-%1").arg(n);
            chat.title = QStringLiteral("Chat %1").arg(n);
            chat.originalPrompt = QStringLiteral("in");
            chat.refinedPrompt = QStringLiteral("out");
            chat.timestamp = 1000 + n;
            await(inside.database->saveHistoryItem(chat));
        }
        const QString target = inside.data.outsidePath() + QStringLiteral("/export");
        QVERIFY(QDir().mkpath(target));
        // Queued before the click, as the chooser takes its answer from here. The target lies
        // outside the data folder, so writing there depends on its having been picked.
        inside.host.dialogs().pickedPaths.enqueue(target);

        HistoryExportDialog dialog(inside.database.get(), &inside.host.services());
        QCOMPARE(dialog.chooseButton()->accessibleName(), dialog.chooseButton()->text());
        QCOMPARE(dialog.formatBox()->accessibleName(), QStringLiteral("Format"));
        QSignalSpy exported(&dialog, &HistoryExportDialog::exported);
        QList<int> values;
        // Connected before the export starts, to catch the values on the way and not just the last
        // one.
        connect(dialog.progressBar(), &QProgressBar::valueChanged, this,
                [&values](int value) { values.append(value); });
        dialog.chooseButton()->click();
        QTRY_COMPARE(exported.count(), 1);
        QCOMPARE(exported.first().at(0).toInt(), 30);
        QCOMPARE(inside.host.dialogs().fileOptions.first().directory, true);
        // Seeing 15 as well as 30 proves that the bar moves while the chats are written instead of
        // jumping to the end.
        QVERIFY(values.contains(15) && values.contains(30));
        QVERIFY(dialog.chooseButton()->isEnabled());
        QVERIFY(dialog.statusLabel()->text().startsWith(QStringLiteral("Exported 30 chats")));
        QCOMPARE(QDir(target).entryList(QDir::Files).size(), 30);
    }

    // A folder outside the allowed places (not picked) is refused, and the dialog says so.
    void showsWhyAnExportFailed() {
        Inside inside;
        HistoryExportDialog dialog(inside.database.get(), &inside.host.services());
        QSignalSpy failed(&dialog, &HistoryExportDialog::failed);
        // Calling exportTo() directly passes by the chooser, so the path was never picked. The
        // refusal comes out as the failed signal and a status text, not as an exception through
        // await().
        await(dialog.exportTo(inside.data.outsidePath() + QStringLiteral("/not-picked")));
        QCOMPARE(failed.count(), 1);
        QVERIFY(dialog.statusLabel()->text().startsWith(QStringLiteral("Export failed: ")));
        QVERIFY(dialog.chooseButton()->isEnabled());
    }

    // The user's templates go to a file and come back as new templates; taken names get "(2)".
    void templatesRoundTripWithRenamedClashes() {
        Inside inside;
        LocalStorage storage(inside.data.paths().localStorageFile());
        // The built-in prompt is there to show that the export leaves it out: three templates in
        // the store, two in the file.
        AppStore store(storage, {prompt("Built In", "b", true)}, inside.database.get(), nullptr);
        store.addSystemPrompt(prompt("Mine", "my content"));
        store.addSystemPrompt(prompt("Other", "other content"));
        const QString file = inside.data.outsidePath() + QStringLiteral("/templates.json");
        inside.host.dialogs().pickedPaths.enqueue(file);
        const auto exported = await(TemplateFiles::exportTemplates(inside.host.services(), store));
        QCOMPARE(exported, std::optional<QString>(QStringLiteral("Exported 2 templates")));
        QFile written(file);
        QVERIFY(written.open(QIODevice::ReadOnly));
        const QByteArray bytes = written.readAll();
        QVERIFY(!bytes.contains("Built In"));

        // Each chooser uses up one queued path, so the file is queued again for the import. The
        // last import of this test finds the queue empty, which counts as cancelling.
        inside.host.dialogs().pickedPaths.enqueue(file);
        const auto imported = await(TemplateFiles::importTemplates(inside.host.services(), store));
        QCOMPARE(imported, std::optional<QString>(QStringLiteral("Imported 2 templates")));
        QStringList names;
        for (const SystemPrompt &p : store.settings().systemPrompts)
            names.append(p.name);
        // Imported templates are added behind the existing ones in the order of the file and
        // overwrite nothing, even though their contents are the same.
        QCOMPARE(names, (QStringList{"Built In", "Mine", "Other", "Mine (2)", "Other (2)"}));
        QCOMPARE(store.settings().systemPrompts.at(3).content, QStringLiteral("my content"));
        QCOMPARE(store.settings().systemPrompts.at(3).category, std::optional<QString>("user"));
        // An imported copy gets an id of its own, so a selection or an edit by id cannot hit the
        // template it was copied from.
        QVERIFY(store.settings().systemPrompts.at(3).id != store.settings().systemPrompts.at(1).id);

        // Names clash with each other too; a later format is refused.
        const QList<SystemPrompt> twice = TemplateTransfer::prepareImport(
            {prompt("X", "1"), prompt("x", "2")}, {prompt("X (2)", "0")});
        // The names are compared without regard to case. "X" is free and stays; "x" then clashes
        // with it, "x (2)" clashes with the existing "X (2)", and so the second one becomes "x
        // (3)".
        QCOMPARE(twice.at(0).name, QStringLiteral("X"));
        QCOMPARE(twice.at(1).name, QStringLiteral("x (3)"));
        // The document is complete and differs from a readable one by its format version of 2, and
        // that is enough for fromJson() to throw.
        QVERIFY_THROWS_EXCEPTION(
            Error, TemplateTransfer::fromJson(
                       R"({"format":"quilltide-templates","formatVersion":2,"templates":[]})"));
        // Cancelling the chooser does nothing.
        QCOMPARE(await(TemplateFiles::importTemplates(inside.host.services(), store)),
                 std::optional<QString>());
    }
};

QTEST_MAIN(TestHistoryExport)
#include "tst_historyexport.moc"
