/*
 * Drives a SkillGenerator through generating, saving, copying and downloading, with a loopback
 * server as the model provider and fakes for the desktop services. Fixture wires these together: a
 * test queues a scripted answer, awaits generate(), then inspects the resulting package or passes
 * it on to a save or copy. Answers and picked paths are consumed by later calls, so they have to
 * be queued before the call that uses them. Results are read back from the generator's state, the
 * store, the written files and the recorded toasts. Some tests swap in failing services or leave
 * out the host to reach the error and fallback paths.
 */
#include "awaittask.h"
#include "fakehostservices.h"
#include "loopbackhttpserver.h"
#include "tempdatadir.h"

#include "host/sqlite/sqlitedatabaseservice.h"
#include "refine/builtintemplates.h"
#include "refine/skills/skillarchive.h"
#include "refine/skills/skillgenerator.h"
#include "refine/toastsink.h"
#include "storage/appstore.h"
#include "storage/historydatabase.h"
#include "storage/localstorage.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include <nlohmann/json.hpp>

using namespace quilltide;
using namespace quilltide::test;

namespace {

// Keeps the kind and title of each toast in the order shown and drops the other two arguments. An
// empty list therefore proves that nothing was shown.
class RecordingToasts final : public ToastSink {
public:
    void showToast(ToastKind kind, const QString &title, const QString &, int) override {
        shown.append({kind, title});
    }
    QList<std::pair<ToastKind, QString>> shown;
};

// A chat-completions event stream of `answer` in pieces of `piece` characters; with `holdAfter`
// the pieces from that index on wait for the server's release().
ScriptedResponse stream(const QString &answer, int piece = 9, int holdAfter = -1) {
    ScriptedResponse response;
    response.headers = {{"Content-Type", "text/event-stream"}};
    int index = 0;
    // The last piece may be shorter, since mid() stops at the end of the text. An empty answer
    // gives no pieces, just the closing event.
    for (qsizetype at = 0; at < answer.size(); at += piece, ++index) {
        const nlohmann::json chunk = {
            {"choices", {{{"delta", {{"content", answer.mid(at, piece).toStdString()}}}}}}};
        // A blank line ends an event in this format. dump() writes the JSON on one line and
        // escapes line breaks in the answer, so no piece can end its event early. The -1 marks the
        // held piece: with holdAfter 2, pieces 0 and 1 go out and piece 2 waits.
        response.chunks.append({"data: " + QByteArray::fromStdString(chunk.dump()) + "\n\n",
                                holdAfter >= 0 && index == holdAfter ? -1 : 0});
    }
    response.chunks.append({"data: [DONE]\n\n", 0});
    return response;
}

// Content of the first message with the given role in a recorded request, or an empty string if
// there is none. A body that is not JSON or has no messages throws instead.
QString message(const RecordedRequest &request, const char *role) {
    const auto body = nlohmann::json::parse(request.body.toStdString());
    for (const auto &entry : body.at("messages"))
        if (entry.at("role") == role)
            return QString::fromStdString(entry.at("content").get<std::string>());
    return {};
}

// The name is not in normal form on purpose: it has capitals, an underscore and an exclamation
// mark. Tests can thus tell the derived deploy-helper from the text of the answer, which stays
// unchanged.
const QString kAnswer = QStringLiteral("---\nname: Deploy_Helper!\ndescription: Deploys. Use when "
                                       "shipping.\n---\n# Deploy helper\n");

// Services that fail without a message, as a host error without text arrives.
class FailingFileSystem final : public FileSystemService {
public:
    // The one call that answers instead of throwing: each path is reported as absent.
    QCoro::Task<bool> exists(QString) override { co_return false; }
    // Without a co_ keyword these bodies are ordinary functions, not coroutines. The exception
    // leaves the call itself, before a task exists, so a caller has to make the call inside its
    // try block and not just the await.
    QCoro::Task<> makeDirectory(QString, bool) override { throw Error(QString()); }
    QCoro::Task<QString> readTextFile(QString) override { throw Error(QString()); }
    QCoro::Task<QByteArray> readFile(QString) override { throw Error(QString()); }
    QCoro::Task<> writeTextFile(QString, QString) override { throw Error(QString()); }
    QCoro::Task<> writeFile(QString, QByteArray) override { throw Error(QString()); }
    QCoro::Task<> remove(QString, bool) override { throw Error(QString()); }
    QCoro::Task<QList<DirEntry>> listDirectory(QString) override { throw Error(QString()); }
};

// Unlike the file system above, its errors carry a text. It serves to push copy() on to the window
// clipboard.
class FailingClipboard final : public ClipboardService {
public:
    QCoro::Task<QString> readText() override { throw Error(QStringLiteral("no clipboard")); }
    QCoro::Task<> writeText(QString) override { throw Error(QStringLiteral("no clipboard")); }
};

// Everything a generator needs, in order of dependence. Members are destroyed in reverse, so the
// generator goes before the toasts and store it was given, and the data folder goes last. Keep
// that order when adding members.
struct Fixture {
    TempDataDir data;
    FakeHostServices host{data.path()};
    LoopbackHttpServer server;
    std::unique_ptr<HistoryDatabase> database;
    std::unique_ptr<LocalStorage> storage;
    std::unique_ptr<AppStore> store;
    RecordingToasts toasts;
    std::unique_ptr<SkillGenerator> generator;

    // services replaces only what the generator is given; the database still uses the fake host.
    // With insideHost false the store has no database and the generator gets null services,
    // whatever was passed in services.
    explicit Fixture(HostServices *services = nullptr, bool insideHost = true) {
        // Registered before HistoryDatabase is made, as that class works through the host
        // services.
        host.services().registerDatabase(
            std::make_unique<SqliteDatabaseService>(data.paths().databaseFile()));
        if (insideHost)
            database = std::make_unique<HistoryDatabase>(&host.services());
        storage = std::make_unique<LocalStorage>(data.paths().localStorageFile());
        store =
            std::make_unique<AppStore>(*storage, BuiltInTemplates::all(), database.get(), nullptr);
        // The gateway address points at the loopback server, so requests stay on this machine and
        // are answered from the queued responses.
        store->updateSettings([this](AppSettings &s) {
            s.provider = ProviderId::openrouter;
            s.model = QStringLiteral("openai/gpt-4o-mini");
            s.apiKeys.openrouter = QStringLiteral("sk-or-test");
            s.openrouterGatewayUrl = server.url(QStringLiteral("/api/v1")).toString();
        });
        HostServices *used = insideHost ? (services ? services : &host.services()) : nullptr;
        generator = std::make_unique<SkillGenerator>(*store, used, &toasts);
    }

    // A finished generation of `answer` for `frameworks`.
    void generate(const QString &answer, const QStringList &frameworks = {"claude-code"}) {
        generator->setDescription(QStringLiteral("Helps deploy"));
        // A copy, because unticking changes the generator's own list while the loop runs. Starting
        // from nothing also makes the final order exactly that of frameworks, since ticking
        // appends.
        const QStringList ticked = generator->frameworks();
        for (const QString &id : ticked)
            generator->setFrameworkSelected(id, false);
        for (const QString &id : frameworks)
            generator->setFrameworkSelected(id, true);
        server.enqueue(stream(answer));
        await(generator->generate());
        // A failure is recorded, but it returns from this helper only; the calling test carries
        // on.
        QVERIFY(generator->package());
    }
    // Queues a path inside the data folder as the answer to the next file dialog and returns it
    // for later comparison. Call it before the save that opens the dialog.
    QString pick(const QString &name) {
        const QString path = data.path() + QLatin1Char('/') + name;
        host.dialogs().pickedPaths.enqueue(path);
        return path;
    }
};

// A missing or unreadable file gives the same empty result as an empty one, so compare with
// content known not to be empty.
QByteArray fileBytes(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestSkillGenerator : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initialState() {
        Fixture f;
        SkillGenerator &g = *f.generator;
        QCOMPARE(g.frameworks(), QStringList{"claude-code"});
        QCOMPARE(g.details().version, QString("1.0.0"));
        QCOMPARE(g.details().license, QString("MIT"));
        QCOMPARE(g.selectedTab(), QString("SKILL.md"));
        // errorMessage() is an optional, so this means that no error is set, which differs from an
        // error with empty text.
        QVERIFY(!g.detailsOpen() && !g.isGenerating() && !g.package() && !g.errorMessage());
        // Ticking appends; unticking removes; the order of ticking is kept.
        g.setFrameworkSelected("hermes", true);
        g.setFrameworkSelected("codex", true);
        g.setFrameworkSelected("claude-code", false);
        QCOMPARE(g.frameworks(), QStringList({"hermes", "codex"}));
    }

    void nothingStartsWithoutDescriptionOrFramework() {
        Fixture f;
        SkillGenerator &g = *f.generator;
        // White space alone counts as no description. The default framework is still ticked here,
        // so the description is the only thing that stops this call; further down it is the other
        // way round.
        g.setDescription(" \n\t");
        await(g.generate());
        g.setDescription("x");
        g.setFrameworkSelected("claude-code", false);
        QVERIFY(!g.canGenerate());
        await(g.generate());
        // No response was queued either, so a request that slipped through would be recorded here.
        QVERIFY(f.server.requests().isEmpty());
        QVERIFY(!g.isGenerating());
    }

    void generationBuildsThePackage() {
        Fixture f;
        SkillGenerator &g = *f.generator;
        g.setDescription(" Helps deploy \n");
        // Ticking codex is what adds the second file, openai.yaml, to the package.
        g.setFrameworkSelected("codex", true);
        // Chosen before a package exists, to show that a finished generation goes back to the
        // SKILL.md tab.
        g.setSelectedTab("openai.yaml");
        QSignalSpy streamed(&g, &SkillGenerator::streamedTextChanged);
        f.server.enqueue(stream(kAnswer));
        await(g.generate());

        const RecordedRequest &request = f.server.requests().last();
        // The spaces and line break around the description reach both messages untrimmed, although
        // a description of white space alone is refused.
        QCOMPARE(message(request, "user"), QString(" Helps deploy \n"));
        QVERIFY(message(request, "system").endsWith("SKILL DESCRIPTION:\n Helps deploy \n"));
        QVERIFY(message(request, "system")
                    .contains("  name: \n  metadata:\n    version: 1.0.0\n  license: MIT\n"));
        QVERIFY(streamed.count() > 2); // cleared, then each piece
        QCOMPARE(g.streamedText(), kAnswer);
        QVERIFY(!g.isGenerating());
        QCOMPARE(g.package()->name, QString("deploy-helper"));
        QCOMPARE(g.package()->files.size(), 2);
        // The file keeps the answer word for word, including the name as the model wrote it. Only
        // the package name is put in normal form, and that difference causes the one warning
        // below.
        QCOMPARE(g.package()->files[0].content, kAnswer);
        QCOMPARE(g.selectedTab(), QString("SKILL.md"));
        QCOMPARE(g.selectedFile()->label, QString("SKILL.md"));
        // The name differs from the folder only in form; the check names what breaks.
        QCOMPARE(g.standardWarnings().size(), 1);
        QVERIFY(g.standardWarnings()[0].contains("lower-case"));
        // No chat, version or metering is recorded.
        QVERIFY(f.store->state().history.isEmpty());
        QVERIFY(await(f.database->getAnalytics()).isEmpty());
    }

    void providerErrorIsShownAndClearedByTheNextGeneration() {
        Fixture f;
        SkillGenerator &g = *f.generator;
        g.setDescription("x");
        // A plain-text 401 instead of an event stream. The status has to appear in the error
        // message, so a user can tell a refused key from other failures.
        ScriptedResponse failure;
        failure.status = 401;
        failure.reason = "Unauthorized";
        failure.chunks.append({"bad key", 0});
        f.server.enqueue(failure);
        await(g.generate());
        QVERIFY(g.errorMessage() && g.errorMessage()->contains("401"));
        QVERIFY(!g.package());
        QVERIFY(!g.isGenerating());

        f.server.enqueue(stream(kAnswer));
        await(g.generate());
        QVERIFY(!g.errorMessage());
        QVERIFY(g.package());
    }

    void staleGenerationChangesNothing() {
        Fixture f;
        SkillGenerator &g = *f.generator;
        g.setDescription("x");
        const QString slow = QStringLiteral("---\nname: slow-one\n---\nslow body that goes on");
        // Pieces of 9 characters with the third held back let exactly 18 characters through.
        f.server.enqueue(stream(slow, 9, 2)); // two pieces, then held back
        f.server.enqueue(stream(kAnswer));
        // The task is kept, not awaited: awaiting it here would wait for the held piece, and
        // release() further down would never be reached.
        QCoro::Task<> first = g.generate();
        // Runs the event loop until both free pieces have arrived. The first request has then
        // taken the slow response, which leaves kAnswer for the second.
        QTRY_COMPARE(g.streamedText(), slow.left(18));

        await(g.generate());
        QCOMPARE(g.package()->name, QString("deploy-helper"));
        f.server.release();
        // Lets the old generation run to its end before the final checks. Without this they could
        // pass simply because its late pieces had not arrived yet.
        await(std::move(first));
        QCOMPARE(g.streamedText(), kAnswer);
        QCOMPARE(g.package()->name, QString("deploy-helper"));
        QVERIFY(!g.isGenerating());
    }

    void discardedWhileGenerating() {
        Fixture f;
        f.generator->setDescription("x");
        f.server.enqueue(stream(kAnswer, 9, 1));
        QCoro::Task<> running = f.generator->generate();
        QTRY_VERIFY(!f.generator->streamedText().isEmpty());
        // Destroys the generator while its coroutine is suspended on the held piece. After
        // release() the coroutine resumes without its object and has to finish without touching
        // it. There is nothing left to compare, so the test passes by getting through the last
        // await.
        f.generator.reset();
        f.server.release();
        await(std::move(running));
    }

    void libraryVersionsShareTheirParent() {
        Fixture f;
        f.generate(QStringLiteral("---\nname: My-Skill\n---\n"), {"codex", "claude-code"});
        SkillGenerator &g = *f.generator;
        await(g.saveToLibrary());
        QVERIFY(g.isSaved());
        QCOMPARE(g.libraryVersion(), std::optional<int>(1));
        // A copy, because new versions go to the front of the list: after the next save, first()
        // is version 2.
        const Skill first = f.store->state().savedSkills.first();
        QCOMPARE(first.name, QString("my-skill"));
        QCOMPARE(first.description, QString("Helps deploy"));
        QCOMPARE(first.frameworks, QStringList({"codex", "claude-code"}));
        QCOMPARE(first.skillPackage, *g.package());
        QVERIFY(first.id.startsWith("skill-"));
        QVERIFY(!first.parentId);

        await(g.saveToLibrary());
        QCOMPARE(g.libraryVersion(), std::optional<int>(2));
        // Saving the same package again makes a new entry that points to the first one.
        QCOMPARE(f.store->state().savedSkills.first().parentId, std::optional<QString>(first.id));

        Skill shouted = first;
        shouted.id = QStringLiteral("skill-1-abcdef");
        // Same name in capitals, stored directly and not through the generator. It still counts as
        // version 3, so names are matched without regard to case and the next save becomes version
        // 4.
        shouted.name = QStringLiteral("MY-SKILL");
        await(f.store->saveSkill(shouted));
        await(g.saveToLibrary());
        QCOMPARE(g.libraryVersion(), std::optional<int>(4));
        QCOMPARE(f.store->state().savedSkills.size(), 4);
        // Each later version points to the very first entry, not to the one before it: versions 2,
        // 3 and 4 all have the id of version 1 as parent.
        for (const Skill &skill : f.store->state().savedSkills)
            if (skill.id != first.id)
                QCOMPARE(skill.parentId, std::optional<QString>(first.id));
        // The flag and its badge last two seconds.
        QTRY_VERIFY_WITH_TIMEOUT(!g.isSaved(), 4000);
    }

    void saveFileOfTheSelectedTab() {
        Fixture f;
        f.generate(kAnswer, {"codex"});
        SkillGenerator &g = *f.generator;
        g.setSelectedTab("openai.yaml");
        const QString path = f.pick("chosen.md");
        await(g.saveFileToDisk());
        const FileDialogOptions &options = f.host.dialogs().fileOptions.last();
        // The suggested name follows the selected tab, while the filter stays Markdown even for a
        // YAML file.
        QCOMPARE(options.defaultPath, QString("openai.yaml"));
        QCOMPARE(options.filters.size(), 1);
        QCOMPARE(options.filters[0].name, QString("Markdown"));
        QCOMPARE(options.filters[0].extensions, QStringList{"md"});
        QCOMPARE(fileBytes(path), g.package()->files[1].content.toUtf8());
        QCOMPARE(f.toasts.shown.last().second, "Saved to " + path);

        // A target outside the data folder is writable for that one write only.
        QVERIFY(QDir().mkpath(f.data.outsidePath()));
        const QString outside = f.data.outsidePath() + QStringLiteral("/SKILL.md");
        f.host.dialogs().pickedPaths.enqueue(outside);
        g.setSelectedTab("SKILL.md");
        await(g.saveFileToDisk());
        QCOMPARE(fileBytes(outside), kAnswer.toUtf8());
        // The same path, written without a dialog, is refused. The permission came with the user's
        // choice and ended with that write, so the file keeps its content.
        QVERIFY(errorOf(f.host.services().fileSystem().writeTextFile(outside, "later"))
                    .contains("not allowed"));
        QCOMPARE(fileBytes(outside), kAnswer.toUtf8());
        QCOMPARE(f.toasts.shown.size(), 2);

        // An unknown tab falls back to SKILL.md. No path is queued this time, which the fake
        // dialog treats as a cancel.
        g.setSelectedTab("no such tab");
        await(g.saveFileToDisk());
        QCOMPARE(f.host.dialogs().fileOptions.last().defaultPath, QString("SKILL.md"));
        QCOMPARE(f.toasts.shown.size(), 2); // cancelled: nothing written, nothing shown
        QVERIFY(!g.errorMessage());
    }

    void downloadZipWritesTheArchive() {
        Fixture f;
        f.generate(kAnswer, {"codex"});
        SkillGenerator &g = *f.generator;
        const QString path = f.pick("out.zip");
        await(g.downloadZip());
        const FileDialogOptions &options = f.host.dialogs().fileOptions.last();
        QCOMPARE(options.defaultPath, QString("deploy-helper.zip"));
        QCOMPARE(options.filters[0].name, QString("ZIP Archive"));
        QCOMPARE(options.filters[0].extensions, QStringList{"zip"});
        // Sizes are compared, not bytes, so two builds may differ in something of fixed length,
        // such as a stored time. The next check looks for the signature that opens a ZIP entry.
        QCOMPARE(fileBytes(path).size(), SkillArchive::build(*g.package()).size());
        QVERIFY(fileBytes(path).startsWith("PK\x03\x04"));
        QCOMPARE(f.toasts.shown.last().second, "Saved to " + path);
    }

    void failedSavesHideThePackageButKeepIt() {
        TempDataDir scratch;
        FakeHostServices fakes(scratch.path());
        HostServices services;
        auto clipboard = std::make_unique<FakeClipboardService>();
        // Taken before the move, so that the fake can still be inspected. The pointer is valid as
        // long as services lives.
        FakeClipboardService *clip = clipboard.get();
        services.registerClipboard(std::move(clipboard));
        auto dialogs = std::make_unique<FakeDialogService>();
        FakeDialogService *chooser = dialogs.get();
        services.registerDialogs(std::move(dialogs));
        services.registerFileSystem(std::make_unique<FailingFileSystem>());
        // Declared after services, so the generator is destroyed before the services it uses.
        Fixture f(&services);
        f.generate(kAnswer, {"codex"});
        SkillGenerator &g = *f.generator;

        chooser->pickedPaths.enqueue(QStringLiteral("/tmp/anywhere.md"));
        await(g.saveFileToDisk());
        // The service threw an empty text, so the message shown is the generator's own wording.
        // Downloading has a different one.
        QCOMPARE(g.errorMessage(), std::optional<QString>("Save failed"));
        chooser->pickedPaths.enqueue(QStringLiteral("/tmp/anywhere.zip"));
        await(g.downloadZip());
        QCOMPARE(g.errorMessage(), std::optional<QString>("Download failed"));
        QVERIFY(f.toasts.shown.isEmpty());

        // The package stays behind the error and Copy still copies the selected file.
        QVERIFY(g.package());
        g.setSelectedTab("openai.yaml");
        await(g.copy());
        QCOMPARE(clip->text, std::optional<QString>(g.package()->files[1].content));
        QVERIFY(g.isCopied());
        // The flag clears itself after a while; the timeout leaves room for a slow machine.
        QTRY_VERIFY_WITH_TIMEOUT(!g.isCopied(), 4000);
    }

    void copyFallsBackToTheWindowClipboard() {
        HostServices services;
        // Only a clipboard is registered. That is enough, because generating talks to the server
        // and not to these services.
        services.registerClipboard(std::make_unique<FailingClipboard>());
        Fixture f(&services);
        SkillGenerator &g = *f.generator;
        QStringList local;
        g.setLocalClipboard([&local](const QString &text) { local.append(text); });
        await(g.copy()); // nothing to copy yet
        QVERIFY(local.isEmpty());
        f.generate(kAnswer);
        await(g.copy());
        // Exactly one entry: the failed clipboard led to one call of the fallback, and the earlier
        // copy() without a package made none.
        QCOMPARE(local, QStringList{kAnswer});
        QVERIFY(g.isCopied());
    }

    void outsideTheHost() {
        // Without a host, saving and downloading hand a name and bytes to the callback below and
        // open no dialog.
        Fixture f(nullptr, false);
        SkillGenerator &g = *f.generator;
        QList<std::pair<QString, QByteArray>> downloads;
        g.setLocalDownload([&downloads](const QString &name, const QByteArray &bytes) {
            downloads.append({name, bytes});
        });
        QStringList copied;
        g.setLocalClipboard([&copied](const QString &text) { copied.append(text); });
        f.generate(kAnswer, {"codex"});

        await(g.saveFileToDisk());
        await(g.downloadZip());
        QCOMPARE(downloads.size(), 2);
        QCOMPARE(downloads[0].first, QString("SKILL.md"));
        QCOMPARE(downloads[0].second, kAnswer.toUtf8());
        QCOMPARE(downloads[1].first, QString("deploy-helper.zip"));
        QCOMPARE(downloads[1].second.size(), SkillArchive::build(*g.package()).size());
        // The fake host still exists in the fixture, so an empty list proves that its dialogs were
        // left alone.
        QVERIFY(f.host.dialogs().shown.isEmpty());
        QVERIFY(f.toasts.shown.isEmpty());

        await(g.copy());
        QCOMPARE(copied, QStringList{kAnswer});
        await(g.saveToLibrary());
        // The library needs the database, which is absent here, so saving has to end in a readable
        // error and leave the saved flag off.
        QVERIFY(g.errorMessage() && !g.errorMessage()->isEmpty());
        QVERIFY(!g.isSaved());
    }
};

QTEST_GUILESS_MAIN(TestSkillGenerator)
#include "tst_skillgenerator.moc"
