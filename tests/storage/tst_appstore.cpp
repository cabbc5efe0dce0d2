#include "awaittask.h"
#include "fakehostservices.h"
#include "fakesecretstore.h"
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

// A chat of three versions with every text and a tag on each revision, as stored earlier.
HistoryItem storedChat(const QString &id, qint64 timestamp, const Tag &tag) {
    HistoryItem chat;
    chat.id = id;
    chat.originalPrompt = "first input of " + id;
    chat.refinedPrompt = "first answer of " + id;
    chat.title = "Title of " + id;
    chat.model = "m1";
    chat.timestamp = timestamp;
    for (int n = 2; n <= 3; ++n) {
        Revision revision;
        revision.id = QStringLiteral("%1-r%2").arg(id).arg(n);
        revision.content = QStringLiteral("answer %1 of %2").arg(n).arg(id);
        revision.inputPrompt = QStringLiteral("input %1 of %2").arg(n).arg(id);
        revision.timestamp = timestamp + n;
        revision.model = QStringLiteral("m%1").arg(n);
        revision.changeType = ChangeType::input;
        revision.tags = QList<Tag>{tag};
        chat.revisions.append(revision);
    }
    return chat;
}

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

    // A history larger than any memory cap: the first refine of the run keeps every older
    // chat listed.
    void everyChatStaysAfterARefine() {
        InsideHost fixture;
        for (int i = 0; i < 600; ++i)
            fixture.store->addToHistory(QString::number(i), "r", "t", "m");
        await(fixture.store->waitForWrites());
        fixture.reopen();
        await(fixture.store->loadHistory());
        QCOMPARE(fixture.store->state().history.size(), 600);
        fixture.store->addToHistory("newest", "r", "t", "m");
        QCOMPARE(fixture.store->state().history.size(), 601);
        QCOMPARE(fixture.store->state().history.first().originalPrompt, QString("newest"));
        QSet<QString> inputs;
        for (const HistoryItem &chat : fixture.store->state().history)
            inputs.insert(chat.originalPrompt.toString());
        QCOMPARE(inputs.size(), 601);
        await(fixture.store->waitForWrites());
        QCOMPARE(fixture.stored().size(), 601);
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

    // A plain-text key of an old document reaches the vault before the document loses it.
    // When the vault cannot take it (it cannot be written, or the keyring keeps it locked) the
    // key fields stay as they were, every other change is still written, and the user is told
    // once.
    void keysOfAnOldDocumentMoveToTheVault_data() {
        QTest::addColumn<QString>("vaultState");
        QTest::newRow("vault writable") << QStringLiteral("writable");
        QTest::newRow("vault not writable") << QStringLiteral("unwritable");
        QTest::newRow("keyring locked") << QStringLiteral("locked");
    }
    void keysOfAnOldDocumentMoveToTheVault() {
        QFETCH(QString, vaultState);
        const bool writable = vaultState == QLatin1StringView("writable");
        const bool locked = vaultState == QLatin1StringView("locked");
        TempDataDir data;
        const QString document =
            R"({"version":10,"state":{"settings":{"provider":"groq","apiKeys":)"
            R"({"openai":"sk-OLD-openai","groq":"gsk-OLD-groq"}}}})";
        {
            LocalStorage storage(data.paths().localStorageFile());
            storage.setItem(QString::fromLatin1(AppStore::kStorageKey), document);
            storage.flush();
        }
        if (vaultState == QLatin1StringView("unwritable"))
            QVERIFY(QDir().mkpath(data.paths().vaultFile())); // unreadable and unwritable
        FakeHostServices host(data.path());
        host.services().registerVault(std::make_unique<SodiumVaultService>(
            data.paths().saltFile(), VaultKeyDerivation::Limits{1, 8}));
        std::unique_ptr<KeyVault> vault;
        if (locked) {
            // A vault sealed by a keyring secret the keyring does not give.
            QFile sealed(data.paths().vaultFile());
            QVERIFY(sealed.open(QIODevice::WriteOnly));
            sealed.write(QByteArray(200, 'x'));
            sealed.close();
            auto keyring = std::make_unique<FakeSecretStore>();
            keyring->refuseRead = true;
            host.services().registerSecretStore(std::move(keyring));
            vault = std::make_unique<KeyVault>(host.services(), data.paths());
        } else {
            vault = std::make_unique<KeyVault>(host.services(), data.paths(), "pass");
        }
        LocalStorage storage(data.paths().localStorageFile());
        if (!writable) {
            for (int i = 0; i < 2; ++i)
                QTest::ignoreMessage(QtWarningMsg,
                                     QRegularExpression("Failed to get all API keys"));
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Failed to save all API keys"));
            QTest::ignoreMessage(QtWarningMsg,
                                 QRegularExpression("^Could not move the API keys .* keep them"));
        }
        AppStore store(storage, kBuiltIns, nullptr, vault.get());
        QSignalSpy notMoved(&store, &AppStore::keysNotMoved);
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
        QVERIFY(stored.contains(R"(\"model\":\"changed\")"));
        QVERIFY(stored.contains(R"(\"version\":12)"));
        if (writable) {
            QVERIFY(!stored.contains("OLD"));
            const ApiKeys kept = await(vault->getAllApiKeys());
            QCOMPARE(kept.groq, QStringLiteral("gsk-OLD-groq"));
            QCOMPARE(kept.openai, QStringLiteral("sk-OLD-openai"));
            QTest::qWait(10);
            QCOMPARE(notMoved.size(), 0);
        } else {
            QVERIFY(stored.contains("gsk-OLD-groq"));
            QVERIFY(stored.contains("sk-OLD-openai"));
            QTRY_COMPARE(notMoved.size(), 1);
            const QString message = notMoved.first().first().toString();
            QVERIFY2(message.startsWith(
                         QStringLiteral("Could not move the saved API keys into the vault: ")),
                     qPrintable(message));
            if (locked)
                QVERIFY(message.endsWith(KeyVault::lockedMessage()));
            QVERIFY(!message.contains(QStringLiteral("OLD")));
            // A later change is written too, keys still as they were.
            store.updateSettings([](AppSettings &s) { s.model = "changed again"; });
            store.persistNow();
            storage.flush();
            QFile again(data.paths().localStorageFile());
            QVERIFY(again.open(QIODevice::ReadOnly));
            const QByteArray later = again.readAll();
            QVERIFY(later.contains("changed again"));
            QVERIFY(later.contains("gsk-OLD-groq"));
            QCOMPARE(notMoved.size(), 1);
        }
    }

    // A row of the history or the skill library that cannot be read hides only itself, and the
    // user is told how many are not shown.
    void unreadableRowsAreCountedForTheUser() {
        InsideHost fixture;
        fixture.store->addToHistory("fine", "r", "t", "m");
        const QString broken = fixture.store->addToHistory("broken", "r", "t", "m").id;
        fixture.store->addRevision(broken, "v2", "m", "broken", "", "", ChangeType::rerun);
        await(fixture.store->waitForWrites());
        DatabaseService &db = fixture.host.services().database();
        await(db.execute(QStringLiteral("UPDATE revisions SET changeType = 'sideways'"), {}));
        await(db.execute(QStringLiteral("INSERT INTO skills (id, name, description, frameworks, "
                                        "skillPackage, timestamp) VALUES "
                                        "('skill-1', 'n', 'd', 'not json', '{}', 1)"),
                         {}));
        fixture.reopen();
        AppStore &store = *fixture.store;
        QSignalSpy notShown(&store, &AppStore::rowsNotShown);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Skipped an unreadable revisions"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Skipped an unreadable history"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Skipped an unreadable skills"));
        await(store.loadHistory());
        await(store.loadSkills());
        QCOMPARE(store.state().history.size(), 1);
        QCOMPARE(store.state().history.first().originalPrompt, QString("fine"));
        QVERIFY(store.historyLoadFailure().isEmpty());
        QCOMPARE(notShown.size(), 2);
        QCOMPARE(notShown.at(0).first().toString(),
                 QStringLiteral("1 chat could not be read and is not shown"));
        QCOMPARE(notShown.at(1).first().toString(),
                 QStringLiteral("1 skill could not be read and is not shown"));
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
        // Deleting the selected template returns to the default, not to the first one.
        const SystemPrompt doomed = store.addSystemPrompt(mine);
        store.updateSettings([&doomed](AppSettings &s) { s.selectedPromptId = doomed.id; });
        store.deleteSystemPrompt(doomed.id);
        QCOMPARE(store.settings().selectedPromptId, QString("general-enhancer"));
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

    // Only the open chat's revisions carry their texts; the rest of every chat is held.
    void revisionTextsAreReadWhenAChatOpens() {
        InsideHost fixture;
        const Tag tag = await(fixture.database->createTag("t", std::nullopt));
        QList<HistoryItem> written;
        for (const char *id : {"a", "b"}) {
            written.append(storedChat(id, written.size() * 100, tag));
            await(fixture.database->saveHistoryItem(written.last()));
            for (const Revision &revision : written.last().revisions)
                await(
                    fixture.database->addTagToVersion(revision.id, VersionType::revision, tag.id));
        }
        AppStore &store = *fixture.store;
        await(store.loadHistory());
        const auto withoutTexts = [](HistoryItem chat) {
            for (Revision &revision : chat.revisions) {
                revision.content.clear();
                revision.inputPrompt.clear();
            }
            return chat;
        };
        QCOMPARE(store.state().history,
                 (QList<HistoryItem>{withoutTexts(written[1]), withoutTexts(written[0])}));
        QVERIFY(!store.holdsRevisionTexts("a"));

        QSignalSpy changed(&store, &AppStore::historyChanged);
        await(store.openChat("a"));
        QVERIFY(store.holdsRevisionTexts("a"));
        QCOMPARE(*store.getHistoryItem("a"), written[0]);
        // Nothing the lists show changed: they are not rebuilt.
        QCOMPARE(changed.size(), 0);
        // Opening it again reads nothing.
        await(store.openChat("a"));
        QCOMPARE(changed.size(), 0);

        // The next chat opened: the first lets its texts go.
        await(store.openChat("b"));
        QCOMPARE(*store.getHistoryItem("a"), withoutTexts(written[0]));
        QCOMPARE(*store.getHistoryItem("b"), written[1]);
        store.closeChat();
        QCOMPARE(*store.getHistoryItem("b"), withoutTexts(written[1]));
        QVERIFY(!store.holdsRevisionTexts("b"));

        // Two opens in a row: only the last one's texts are held.
        auto first = store.openChat("a");
        auto second = store.openChat("b");
        await(std::move(first));
        await(std::move(second));
        QVERIFY(!store.holdsRevisionTexts("a"));
        QCOMPARE(*store.getHistoryItem("a"), withoutTexts(written[0]));
        QCOMPARE(*store.getHistoryItem("b"), written[1]);
    }

    // Every action on a chat whose texts are not held keeps the stored texts whole.
    void actionsOnAChatWhoseTextsAreNotHeld() {
        InsideHost fixture;
        const Tag tag = await(fixture.database->createTag("t", std::nullopt));
        const HistoryItem written = storedChat("c", 100, tag);
        await(fixture.database->saveHistoryItem(written));
        for (const Revision &revision : written.revisions)
            await(fixture.database->addTagToVersion(revision.id, VersionType::revision, tag.id));
        AnalyticsEntry call;
        call.id = "call";
        call.historyId = QString("c");
        call.model = "m";
        await(fixture.database->saveAnalyticsEntry(call));
        await(fixture.database->createFolder("Work"));
        AppStore &store = *fixture.store;
        await(store.loadFolders());
        await(store.loadHistory());
        const QString work = store.state().folders.last().id;

        store.renameHistoryItem("c", "Renamed");
        store.toggleBookmark("c");
        store.toggleBookmark("c", 2);
        await(store.moveHistoryToFolder("c", work));
        store.updateVersion("c", 0, "first answer, edited");
        await(store.waitForWrites());
        HistoryItem stored = fixture.stored().first();
        QCOMPARE(stored.title, std::optional<QString>("Renamed"));
        QVERIFY(stored.isBookmarked);
        QCOMPARE(stored.folderId, std::optional<QString>(work));
        QCOMPARE(stored.refinedPrompt, QString("first answer, edited"));
        QVERIFY(stored.revisions[1].isBookmarked);
        for (int n = 0; n < 2; ++n) {
            QCOMPARE(stored.revisions[n].content, written.revisions[n].content);
            QCOMPARE(stored.revisions[n].inputPrompt, written.revisions[n].inputPrompt);
            QCOMPARE(stored.revisions[n].tags, written.revisions[n].tags);
        }
        // The chat's metered call keeps its link.
        QCOMPARE(await(fixture.database->getAnalytics()).first().historyId,
                 std::optional<QString>("c"));

        // Opened, it is revised, edited and trimmed like any other chat.
        await(store.openChat("c"));
        QCOMPARE(store.getHistoryItem("c")->revisions[1].inputPrompt, QString("input 3 of c"));
        store.addRevision("c", "answer 4", "m4", "input 4", "", "", ChangeType::rerun);
        store.updateVersion("c", 2, "answer 3, edited");
        store.deleteVersion("c", 1);
        await(store.waitForWrites());
        stored = fixture.stored().first();
        QCOMPARE(stored.revisions.size(), 2);
        QCOMPARE(stored.revisions[0].content, QString("answer 3, edited"));
        QCOMPARE(stored.revisions[0].inputPrompt, QString("input 3 of c"));
        QCOMPARE(stored.revisions[1].content, QString("answer 4"));
        QCOMPARE(store.getHistoryItem("c")->revisions, stored.revisions);

        store.closeChat();
        store.deleteHistoryItem("c");
        await(store.waitForWrites());
        QVERIFY(fixture.stored().isEmpty());
        QVERIFY(!store.holdsRevisionTexts("c"));
    }

    // Another process changed the chat after the load: opening it shows what is stored now,
    // and what lives only in this run's memory stays.
    void aChatChangedElsewhereIsReadFreshWhenOpened() {
        InsideHost fixture;
        const Tag tag = await(fixture.database->createTag("t", std::nullopt));
        await(fixture.database->saveHistoryItem(storedChat("c", 100, tag)));
        AppStore &store = *fixture.store;
        await(store.loadHistory());
        await(store.openChat("c"));
        Revision *compressed =
            store.addRevision("c", "short", "m", "long", "", "", ChangeType::rerun);
        compressed->isCompressed = true;
        const QString compressedId = compressed->id;
        await(store.waitForWrites());
        store.closeChat();

        HistoryDatabase elsewhere(&fixture.host.services());
        HistoryItem changed = await(elsewhere.getHistoryItem("c")).value();
        changed.title = "Renamed elsewhere";
        Revision added;
        added.id = "from-elsewhere";
        added.content = "answer from elsewhere";
        added.inputPrompt = "input from elsewhere";
        added.timestamp = QDateTime::currentMSecsSinceEpoch() + 1000;
        changed.revisions.append(added);
        changed.revisions.removeFirst();
        await(elsewhere.saveHistoryItem(changed));

        QSignalSpy listsChanged(&store, &AppStore::historyChanged);
        await(store.openChat("c"));
        QCOMPARE(listsChanged.size(), 1);
        const HistoryItem *chat = store.getHistoryItem("c");
        QCOMPARE(chat->title, std::optional<QString>("Renamed elsewhere"));
        QCOMPARE(chat->revisions.size(), 3);
        QCOMPARE(chat->revisions[0].content, QString("answer 3 of c"));
        QCOMPARE(chat->revisions[1].id, compressedId);
        QVERIFY(chat->revisions[1].isCompressed);
        QCOMPARE(chat->revisions[2].inputPrompt, QString("input from elsewhere"));
    }

    // Loads and folder actions still under way when the store goes end without touching it.
    void pendingActionsOutliveTheStore() {
        InsideHost fixture;
        await(fixture.database->saveHistoryItem(storedChat("c", 1, Tag{})));
        await(fixture.database->createFolder("Old"));
        await(fixture.store->loadHistory());
        await(fixture.store->loadFolders());
        const QString old = fixture.store->state().folders.last().id;
        AppStore &store = *fixture.store;
        store.startLoads();
        store.createFolder("New");
        store.renameFolder(old, "Older");
        auto removal = store.deleteFolder(old);
        store.openChat("c");
        store.createTag("tag", std::nullopt);
        fixture.store.reset();
        // The database thread runs jobs in order: once this one ends, all of theirs have.
        await(fixture.database->getAllFolders());
        QTest::qWait(50);
        await(std::move(removal));
        QCOMPARE(await(fixture.database->getAllFolders()).size(), 2);
    }

    // The database is the truth for folders, tags and templates: when the document cannot be
    // written, the failure is reported with the system's reason, and the next start still
    // finds everything the database holds.
    void documentWriteFailuresLoseNothing() {
        InsideHost fixture;
        {
            AppStore &first = *fixture.store;
            first.startLoads();
            QTRY_VERIFY(first.state().foldersLoaded && first.state().tagsLoaded);
            first.persistNow();
            fixture.storage->flush();
        }
        // The document as it stood before the changes below: what a failed write leaves.
        const QString blocked = fixture.data.path() + QStringLiteral("/blocked");
        {
            QFile file(blocked);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        {
            LocalStorage failing(blocked + QStringLiteral("/local-storage.json"));
            AppStore store(failing, kBuiltIns, fixture.database.get(), nullptr);
            QSignalSpy failures(&store, &AppStore::writeFailed);
            store.startLoads();
            QTRY_VERIFY(store.state().foldersLoaded && store.state().tagsLoaded);
            await(store.createFolder(QStringLiteral("Work")));
            await(store.createFolder(QStringLiteral("Home")));
            QCOMPARE(store.state().folders.size(), 3);
            await(store.renameFolder(store.state().folders.at(2).id, QStringLiteral("House")));
            await(store.deleteFolder(store.state().folders.at(1).id));
            await(store.createTag(QStringLiteral("urgent"), std::nullopt));
            SystemPrompt mine;
            mine.name = QStringLiteral("Mine");
            mine.content = QStringLiteral("Be brief.");
            store.addSystemPrompt(mine);
            await(store.waitForWrites());
            QTRY_VERIFY(!failures.isEmpty());
            const QString reason = failures.last().first().toString();
            QVERIFY2(reason.contains(QStringLiteral("Not a directory")), qPrintable(reason));
            QVERIFY(!reason.contains(QStringLiteral("Unknown error")));
        }

        fixture.reopen();
        AppStore &restarted = *fixture.store;
        const QList<Folder> folders = await(fixture.database->getAllFolders());
        QCOMPARE(folders.size(), 2);
        restarted.startLoads();
        QTRY_COMPARE(restarted.state().folders, folders);
        QTRY_COMPARE(restarted.state().tags.size(), 1);
        QCOMPARE(restarted.state().tags.first().name, QStringLiteral("urgent"));
        QTRY_VERIFY(std::any_of(restarted.settings().systemPrompts.cbegin(),
                                restarted.settings().systemPrompts.cend(),
                                [](const SystemPrompt &p) { return p.name == "Mine"; }));
    }

    // Folder and tag names: no control or direction characters, a visible length limit, and
    // names that only look different (composition, letter case) are the same name.
    void itemNames_data() {
        QTest::addColumn<QString>("existing");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("problem"); // a part of the message; empty: accepted
        const QString control = QStringLiteral("control characters");
        const QString direction = QStringLiteral("direction");
        const QString duplicate = QStringLiteral("already exists");
        QTest::newRow("plain") << "Work"
                               << "Home"
                               << "";
        QTest::newRow("line feed") << "Work"
                                   << "two\nlines" << control;
        QTest::newRow("tab") << "Work"
                             << "a\tb" << control;
        QTest::newRow("NUL") << "Work" << QString(QStringLiteral("a") + QChar(0) + "b") << control;
        QTest::newRow("line separator") << "Work" << QString::fromUtf8("a\u2028b") << control;
        QTest::newRow("right-to-left override")
            << "Work" << QString::fromUtf8("abc\u202Egnp.exe") << direction;
        QTest::newRow("isolate") << "Work" << QString::fromUtf8("a\u2067b") << direction;
        QTest::newRow("same letters, other case") << "Work"
                                                  << "WORK" << duplicate;
        QTest::newRow("composed against decomposed")
            << QString::fromUtf8("Caf\u00E9") << QString::fromUtf8("Cafe\u0301") << duplicate;
        QTest::newRow("folded final sigma")
            << QString::fromUtf8("\u03C3\u03AF\u03C3\u03C5\u03C6\u03BF\u03C2")
            << QString::fromUtf8("\u03A3\u038A\u03A3\u03A5\u03A6\u039F\u03A3") << duplicate;
        QTest::newRow("at the limit") << "Work" << QString(100, QLatin1Char('x')) << "";
        QTest::newRow("over the limit")
            << "Work" << QString(101, QLatin1Char('x')) << "at most 100 characters";
        QTest::newRow("emoji count as one each")
            << "Work" << QString::fromUtf8("\U0001F600").repeated(100) << "";
    }
    void itemNames() {
        QFETCH(QString, existing);
        QFETCH(QString, name);
        QFETCH(QString, problem);
        InsideHost fixture;
        AppStore &store = *fixture.store;
        await(store.loadFolders());
        await(store.createFolder(existing));
        await(store.createTag(existing, std::nullopt));
        const qsizetype folders = store.state().folders.size();

        QCOMPARE(store.folderNameProblem(name).isEmpty(), problem.isEmpty());
        QVERIFY2(store.folderNameProblem(name).contains(problem),
                 qPrintable(store.folderNameProblem(name)));
        QVERIFY(store.tagNameProblem(name).contains(problem));
        await(store.createFolder(name));
        QCOMPARE(store.state().folders.size(), folders + (problem.isEmpty() ? 1 : 0));
        if (problem.isEmpty()) {
            QCOMPARE(await(store.createTag(name, std::nullopt)).name, name);
        } else {
            QVERIFY(errorOf(store.createTag(name, std::nullopt)).contains(problem));
            QCOMPARE(await(fixture.database->getAllTags()).size(), 1);
        }
        // Renaming a folder to its own name in another case is no clash with itself.
        const Folder added = store.state().folders.at(1);
        QVERIFY(store.folderNameProblem(added.name.toUpper(), added.id).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestAppStore)
#include "tst_appstore.moc"
