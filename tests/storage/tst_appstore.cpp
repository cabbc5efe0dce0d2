#include "awaittask.h"
#include "fakehostservices.h"
#include "tempdatadir.h"

#include "host/error.h"
#include "host/sqlite/sqlitedatabaseservice.h"
#include "host/vault/sodiumvaultservice.h"
#include "model/recordsjson.h"
#include "storage/appstore.h"
#include "storage/historydatabase.h"
#include "storage/keyvault.h"
#include "storage/localstorage.h"

#include <QDir>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

using namespace quilltide;
using namespace quilltide::test;

namespace {

SystemPrompt builtIn(const char *id, const char *category) {
    SystemPrompt prompt;
    prompt.id = QString::fromLatin1(id);
    prompt.name = QStringLiteral("Name of ") + prompt.id;
    prompt.content = QStringLiteral("content");
    prompt.isDefault = true;
    prompt.category = QString::fromLatin1(category);
    return prompt;
}

const QList<SystemPrompt> kBuiltIns{builtIn("costar-framework", "text"),
                                    builtIn("general-enhancer", "text"),
                                    builtIn("code-assistant", "code")};

// A store inside the host: a real database in a temporary data folder.
struct InsideHost {
    TempDataDir data;
    FakeHostServices host{data.path()};
    std::unique_ptr<HistoryDatabase> database;
    std::unique_ptr<LocalStorage> storage;
    std::unique_ptr<AppStore> store;

    InsideHost() {
        host.services().registerDatabase(
            std::make_unique<SqliteDatabaseService>(data.paths().databaseFile()));
        database = std::make_unique<HistoryDatabase>(&host.services());
        reopen();
    }
    // A new store on the same files, as after a restart.
    void reopen() {
        store.reset();
        storage.reset();
        storage = std::make_unique<LocalStorage>(data.paths().localStorageFile());
        store = std::make_unique<AppStore>(*storage, kBuiltIns, database.get(), nullptr);
    }
    QList<HistoryItem> stored() { return await(database->getAllHistory()); }
};

} // namespace

class TestAppStore : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void addToHistoryBuildsTheChat() {
        InsideHost fixture;
        AppStore &store = *fixture.store;
        await(store.loadFolders());
        const QString defaultFolder = store.getDefaultFolder()->id;
        QCOMPARE(store.state().selectedFolderId, std::optional<QString>(defaultFolder));

        store.updateSettings([](AppSettings &s) { s.selectedPromptId = "code-assistant"; });
        const qint64 before = QDateTime::currentMSecsSinceEpoch();
        const HistoryItem chat = store.addToHistory("rough", "refined", "Title", "gpt-4o-mini");
        QCOMPARE(store.state().history.first().id, chat.id);
        QVERIFY(chat.timestamp >= before);
        QCOMPARE(chat.folderId, std::optional<QString>(defaultFolder));
        QCOMPARE(chat.category, std::optional<QString>("code"));
        QCOMPARE(chat.systemPromptId, QString("code-assistant"));
        QCOMPARE(chat.systemPromptName, QString("Name of code-assistant"));
        QVERIFY(chat.revisions.isEmpty());

        const QList<HistoryItem> stored = fixture.stored();
        QCOMPARE(stored.size(), 1);
        QCOMPARE(stored.first().refinedPrompt, QString("refined"));
        QCOMPARE(stored.first().category, std::nullopt);
    }

    void memoryKeepsFiveHundredChats() {
        InsideHost fixture;
        for (int i = 0; i <= AppStore::kHistoryMemoryLimit; ++i)
            fixture.store->addToHistory(QString::number(i), "r", "t", "m");
        QCOMPARE(fixture.store->state().history.size(), 500);
        QCOMPARE(fixture.store->state().history.first().originalPrompt, QString("500"));
        QCOMPARE(fixture.stored().size(), 501);
        fixture.reopen();
        await(fixture.store->loadHistory());
        QCOMPARE(fixture.store->state().history.size(), 501);
    }

    void versions() {
        InsideHost fixture;
        AppStore &store = *fixture.store;
        const QString id = store.addToHistory("in", "v1 text", "t", "m").id;
        Revision *held = store.addRevision(id, "v2 text", "m", "in", "", "", ChangeType::rerun);
        QVERIFY(held);
        held->isCompressed = true;
        QVERIFY(store.getHistoryItem(id)->revisions.first().isCompressed);
        store.addRevision(id, "v3 text", "m", "in2", "", "", ChangeType::input);
        store.addRevision(id, "v4 text", "m", "in2", "", "", ChangeType::rerun);
        QCOMPARE(store.addRevision("no-such-chat", "x", "m", "", "", "", ChangeType::rerun),
                 nullptr);

        store.updateVersion(id, 0, "v1 edited");
        store.updateVersion(id, 2, "v3 edited");
        store.updateVersion(id, 9, "ignored");
        QTest::ignoreMessage(QtWarningMsg, "Cannot delete the first version (v1)");
        store.deleteVersion(id, 0);
        store.deleteVersion(id, 7);
        store.deleteVersion(id, 1);
        const HistoryItem *chat = store.getHistoryItem(id);
        QCOMPARE(chat->refinedPrompt, QString("v1 edited"));
        QCOMPARE(chat->revisions.size(), 2);
        QCOMPARE(chat->revisions.at(0).content, QString("v3 edited"));

        store.toggleBookmark(id, 5); // beyond the list: nothing
        store.toggleBookmark(id, 2);
        QVERIFY(chat->revisions.at(1).isBookmarked);
        QVERIFY(chat->revisions.at(1).bookmarkedAt.has_value());
        store.toggleBookmark(id);
        QVERIFY(chat->isBookmarked);
        store.toggleBookmark(id);
        QVERIFY(!chat->isBookmarked);
        QCOMPARE(chat->bookmarkedAt, std::nullopt);

        const HistoryItem stored = fixture.stored().first();
        QCOMPARE(stored.refinedPrompt, QString("v1 edited"));
        QCOMPARE(stored.revisions.size(), 2);
        QCOMPARE(stored.revisions.at(0).content, QString("v3 edited"));
        QVERIFY(stored.revisions.at(1).isBookmarked);
        // The compressed mark lives in memory only.
        QVERIFY(!stored.revisions.at(0).isCompressed);
    }

    // A refused write keeps the chat on screen, and says so: signal, first failure, log line.
    void failedWriteIsReported() {
        InsideHost fixture;
        QVERIFY(QDir().mkpath(fixture.data.paths().databaseFile()));
        AppStore &store = *fixture.store;
        QSignalSpy failed(&store, &AppStore::writeFailed);
        QTest::ignoreMessage(QtCriticalMsg,
                             QRegularExpression("^Failed to save history item to SQLite: .+"));
        QTest::ignoreMessage(QtCriticalMsg,
                             QRegularExpression("^Failed to save history item to SQLite: .+"));
        const QString chatId = store.addToHistory("in", "out", "t", "m").id;
        store.renameHistoryItem(chatId, "renamed");
        await(store.waitForWrites());
        QCOMPARE(failed.size(), 2);
        QVERIFY(!store.firstWriteFailure().isEmpty());
        QCOMPARE(failed.first().first().toString(), store.firstWriteFailure());
        QVERIFY(store.getHistoryItem(chatId));

        QTest::ignoreMessage(QtCriticalMsg,
                             QRegularExpression("^Failed to load history from SQLite: .+"));
        await(store.loadHistory());
        QVERIFY(!store.historyLoadFailure().isEmpty());
    }

    // A plain-text key of an old document reaches the vault before the document loses it;
    // when the vault cannot take it, the document stays as it was.
    void keysOfAnOldDocumentMoveToTheVault_data() {
        QTest::addColumn<bool>("vaultWritable");
        QTest::newRow("vault writable") << true;
        QTest::newRow("vault not writable") << false;
    }
    void keysOfAnOldDocumentMoveToTheVault() {
        QFETCH(bool, vaultWritable);
        TempDataDir data;
        const QString document =
            R"({"version":10,"state":{"settings":{"provider":"groq","apiKeys":)"
            R"({"openai":"sk-OLD-openai","groq":"gsk-OLD-groq"}}}})";
        {
            LocalStorage storage(data.paths().localStorageFile());
            storage.setItem(QString::fromLatin1(AppStore::kStorageKey), document);
            storage.flush();
        }
        if (!vaultWritable)
            QVERIFY(QDir().mkpath(data.paths().vaultFile())); // unreadable and unwritable
        FakeHostServices host(data.path());
        host.services().registerVault(std::make_unique<SodiumVaultService>(
            data.paths().saltFile(), VaultKeyDerivation::Limits{1, 8}));
        KeyVault vault(host.services(), data.paths(), "pass");
        LocalStorage storage(data.paths().localStorageFile());
        if (!vaultWritable) {
            for (int i = 0; i < 2; ++i)
                QTest::ignoreMessage(QtWarningMsg,
                                     QRegularExpression("Failed to get all API keys"));
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Failed to save all API keys"));
            QTest::ignoreMessage(
                QtWarningMsg, QRegularExpression("^Could not move the API keys .* kept unchanged"));
        }
        AppStore store(storage, kBuiltIns, nullptr, &vault);
        await(store.loadApiKeysFromSecureStorage());
        // Either way the keys stay in use.
        QCOMPARE(store.settings().apiKeys.groq, QStringLiteral("gsk-OLD-groq"));
        QCOMPARE(store.settings().apiKeys.openai, QStringLiteral("sk-OLD-openai"));
        store.updateSettings([](AppSettings &s) { s.model = "changed"; });
        store.persistNow();
        storage.flush();
        QFile file(data.paths().localStorageFile());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray stored = file.readAll();
        if (vaultWritable) {
            QVERIFY(!stored.contains("OLD"));
            const ApiKeys kept = await(vault.getAllApiKeys());
            QCOMPARE(kept.groq, QStringLiteral("gsk-OLD-groq"));
            QCOMPARE(kept.openai, QStringLiteral("sk-OLD-openai"));
        } else {
            QVERIFY(stored.contains("gsk-OLD-groq"));
            QVERIFY(stored.contains(R"(\"version\":10)"));
        }
    }

    void folders() {
        InsideHost fixture;
        AppStore &store = *fixture.store;
        await(store.loadFolders());
        await(store.createFolder("Work"));
        QCOMPARE(store.state().folders.size(), 2);
        const QString work = store.state().folders.last().id;
        store.selectFolder(work);
        const QString chatId = store.addToHistory("in", "out", "t", "m").id;
        QCOMPARE(store.getHistoryItem(chatId)->folderId, std::optional<QString>(work));

        const QString defaultFolder = store.getDefaultFolder()->id;
        QTest::ignoreMessage(QtCriticalMsg,
                             "Failed to delete folder: Cannot delete the default folder");
        QVERIFY_THROWS_EXCEPTION(Error, await(store.deleteFolder(defaultFolder)));
        QCOMPARE(store.state().folders.size(), 2);

        await(store.deleteFolder(work));
        QCOMPARE(store.state().folders.size(), 1);
        QCOMPARE(store.state().selectedFolderId, std::optional<QString>(defaultFolder));
        QCOMPARE(store.getHistoryItem(chatId)->folderId, std::nullopt);
        QCOMPARE(fixture.stored().first().folderId, std::nullopt);
    }

    void tags() {
        InsideHost fixture;
        AppStore &store = *fixture.store;
        const QString chatId = store.addToHistory("in", "out", "t", "m").id;
        const QString revisionId =
            store.addRevision(chatId, "v2", "m", "in", "", "", ChangeType::rerun)->id;
        const Tag tag = await(store.createTag("urgent", QString("#ff0000")));
        await(store.addTagToVersion(chatId, VersionType::main, tag.id));
        await(store.addTagToVersion(chatId, VersionType::main, tag.id));
        await(store.addTagToVersion(revisionId, VersionType::revision, tag.id));
        await(store.addTagToVersion(chatId, VersionType::main, "unknown-tag"));
        QCOMPARE(store.getHistoryItem(chatId)->tags->size(), 1);
        const QList<TaggedVersion> tagged = store.getVersionsByTag(tag.id);
        QCOMPARE(tagged.size(), 2);
        QCOMPARE(tagged.at(1).versionIndex, 1);
        QCOMPARE(tagged.at(1).content, QString("v2"));

        await(store.deleteTag(tag.id));
        QVERIFY(store.getVersionsByTag(tag.id).isEmpty());
        QVERIFY(store.state().tags.isEmpty());
        QVERIFY(await(fixture.database->getTagsForVersion(chatId, VersionType::main)).isEmpty());
    }

    void skillVersionsFollowTheNameIgnoringCase() {
        InsideHost fixture;
        AppStore &store = *fixture.store;
        Skill skill;
        skill.id = "skill-1-aaaaaa";
        skill.name = "pdf-tools";
        skill.timestamp = 1;
        await(store.saveSkill(skill));
        skill.id = "skill-2-bbbbbb";
        skill.name = "PDF-Tools";
        skill.timestamp = 2;
        await(store.saveSkill(skill));
        skill.id = "skill-3-cccccc";
        skill.name = "other";
        skill.timestamp = 3;
        await(store.saveSkill(skill));

        const QList<Skill> &skills = store.state().savedSkills;
        QCOMPARE(skills.size(), 3);
        const auto byId = [&skills](const char *id) {
            return *std::find_if(skills.begin(), skills.end(),
                                 [id](const Skill &s) { return s.id == id; });
        };
        QCOMPARE(byId("skill-1-aaaaaa").version, 1);
        QCOMPARE(byId("skill-2-bbbbbb").version, 2);
        QCOMPARE(byId("skill-2-bbbbbb").parentId, std::optional<QString>("skill-1-aaaaaa"));
        QCOMPARE(byId("skill-3-cccccc").version, 1);
        QCOMPARE(byId("skill-3-cccccc").parentId, std::nullopt);
    }

    void templates() {
        InsideHost fixture;
        AppStore &store = *fixture.store;
        SystemPrompt mine;
        mine.name = "Mine";
        mine.content = "Be brief.";
        const SystemPrompt added = store.addSystemPrompt(mine);
        QCOMPARE(added.category, std::optional<QString>("user"));
        QCOMPARE(added.id.size(), 36);
        QCOMPARE(store.settings().systemPrompts.last().id, added.id);

        store.updateSystemPrompt("general-enhancer", [](SystemPrompt &p) { p.name = "Renamed"; });
        QCOMPARE(store.settings().systemPrompts.at(1).name, QString("Renamed"));
        QCOMPARE(store.settings().systemPrompts.at(1).id, QString("general-enhancer"));

        QCOMPARE(store.getSelectedPrompt()->id, QString("general-enhancer"));
        store.deleteSystemPrompt("general-enhancer");
        QCOMPARE(store.settings().selectedPromptId, QString("costar-framework"));

        const QList<SystemPrompt> rows = await(fixture.database->getAllSystemPrompts());
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.first().id, added.id);

        // The list survives a restart because it holds a user template.
        store.persistNow();
        fixture.storage->flush();
        fixture.reopen();
        QCOMPARE(fixture.store->settings().systemPrompts.size(), 3);
        QCOMPARE(fixture.store->settings().selectedPromptId, QString("costar-framework"));
    }

    void legacyHistoryMovesIntoTheDatabase() {
        InsideHost fixture;
        HistoryItem legacy;
        legacy.id = "legacy-1";
        legacy.originalPrompt = "old";
        legacy.refinedPrompt = "older";
        legacy.model = "m";
        legacy.timestamp = 10;
        nlohmann::ordered_json document = {{"state", {{"history", {toJson(legacy)}}}},
                                           {"version", 11}};
        fixture.store.reset();
        fixture.storage->setItem(AppStore::kStorageKey, jsonToText(document));
        fixture.store = std::make_unique<AppStore>(*fixture.storage, kBuiltIns,
                                                   fixture.database.get(), nullptr);
        QCOMPARE(fixture.store->state().history.size(), 1);
        QTest::ignoreMessage(QtInfoMsg,
                             "[Migration] Migrating legacy localStorage history to SQLite...");
        await(fixture.store->loadHistory());
        QVERIFY(fixture.store->state().historyLoaded);
        QCOMPARE(fixture.stored().size(), 1);
        QCOMPARE(fixture.stored().first().id, QString("legacy-1"));
        // Migrated documents are written back at once as version 12, without the chat.
        const QString text = fixture.storage->item(AppStore::kStorageKey).value();
        QVERIFY(text.contains(R"("version":12)"));
        QVERIFY(!text.contains("legacy-1"));
    }

    void outsideTheHost() {
        TempDataDir data;
        LocalStorage storage(data.paths().localStorageFile());
        AppStore store(storage, kBuiltIns, nullptr, nullptr);
        QVERIFY(!store.insideHost());
        await(store.createFolder("Work"));
        QVERIFY(store.state().folders.isEmpty());
        const Tag tag = await(store.createTag("memory", std::nullopt));
        QCOMPARE(store.state().tags.size(), 1);
        QCOMPARE(store.state().tags.first().id, tag.id);
        store.startLoads();
        QTRY_VERIFY(store.state().historyLoaded && store.state().apiKeysLoaded &&
                    store.state().foldersLoaded && store.state().tagsLoaded &&
                    store.state().skillsLoaded);
        QVERIFY_THROWS_EXCEPTION(Error, await(store.deleteSkill("x")));
    }

    void activeKeyAndPersistedDocument() {
        TempDataDir data;
        LocalStorage storage(data.paths().localStorageFile());
        AppStore store(storage, kBuiltIns, nullptr, nullptr);
        store.updateSettings([](AppSettings &s) {
            s.apiKeys.anthropic = "sk-ant-SECRET";
            s.provider = ProviderId::anthropic;
        });
        QCOMPARE(store.getActiveApiKey(), QString("sk-ant-SECRET"));
        store.updateSettings([](AppSettings &s) { s.provider = ProviderId::ollama; });
        QCOMPARE(store.getActiveApiKey(), QString());
        QTRY_VERIFY(storage.item(AppStore::kStorageKey).has_value());
        storage.flush();
        QFile file(data.paths().localStorageFile());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        QVERIFY(bytes.contains("ollama"));
        QVERIFY(!bytes.contains("SECRET"));
    }
};

QTEST_GUILESS_MAIN(TestAppStore)
#include "tst_appstore.moc"
