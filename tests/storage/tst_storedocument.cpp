/*
 * Checks how StoreDocument turns stored JSON text into an AppState and back, and how LocalStorage
 * keeps the file such text lives in. The migration rows send a document through read(), flatten
 * the resulting state with stateJson and compare it through containsSubset, so a row names just
 * the members it is about. Other tests cover the merge of built-in templates, documents that
 * cannot be read, and what write() leaves out. The last two work on real files in a temporary
 * folder, where the scope of each LocalStorage object decides when its work is finished. The tests
 * share no state but the constant kBuiltIns and can run in any order.
 */
#include "tempdatadir.h"

#include "model/recordsjson.h"
#include "storage/localstorage.h"
#include "storage/storedocument.h"

#include <QDir>
#include <QFile>
#include <QTest>

using namespace quilltide;
using json = nlohmann::ordered_json;

namespace {

// Name and content are derived from the id, so "costar-framework" gets the content "content of
// costar-framework". An edited or mixed-up template therefore shows in a comparison.
SystemPrompt builtIn(const char *id) {
    SystemPrompt prompt;
    prompt.id = QString::fromLatin1(id);
    prompt.name = prompt.id;
    prompt.content = QStringLiteral("content of ") + prompt.id;
    prompt.isDefault = true;
    prompt.category = QStringLiteral("text");
    return prompt;
}

// The order matters: rows for versions 3, 4 and 6 expect the first entry to be selected, while
// others expect general-enhancer, which is second, by its id. With the two swapped, a selection by
// position could no longer be told from one by id.
const QList<SystemPrompt> kBuiltIns{builtIn("costar-framework"), builtIn("general-enhancer")};

// The whole state as JSON, chats and keys included, for comparing against expectations.
json stateJson(const AppState &state) {
    // Started as an array because a default json is null; an empty history must come out as [] to
    // match an expected [].
    json history = json::array();
    for (const HistoryItem &item : state.history)
        history.push_back(toJson(item));
    // These four parts are all a row can check. An expected top-level member outside them, such as
    // folders, fails as absent.
    json out;
    out["history"] = history;
    out["foldersLoaded"] = state.foldersLoaded;
    // Having no selection is written as an explicit null, so the key is present in either case.
    // Both branches are json because the conditional needs one common type.
    out["selectedFolderId"] =
        state.selectedFolderId ? json(state.selectedFolderId->toStdString()) : json(nullptr);
    out["settings"] = toJson(state.settings);
    return out;
}

// True when every member of `expected` is in `actual` with the same value; objects recurse,
// and arrays of the same length compare element by element.
bool containsSubset(const json &actual, const json &expected, std::string &where) {
    // Length counts for arrays, so an expected [] matches nothing but an empty array, while an
    // expected {} matches any object. Rows rely on this to show that a list was really emptied.
    if (expected.is_array()) {
        if (!actual.is_array() || actual.size() != expected.size())
            return false;
        for (size_t i = 0; i < expected.size(); ++i)
            if (!containsSubset(actual[i], expected[i], where))
                return false;
        return true;
    }
    if (expected.is_object()) {
        if (!actual.is_object())
            return false;
        for (const auto &[key, value] : expected.items()) {
            // contains() has to come first: on a const json, [] with an absent key is not allowed.
            if (!actual.contains(key) || !containsSubset(actual[key], value, where)) {
                where = key + (where.empty() ? "" : "." + where);
                return false;
            }
        }
        return true;
    }
    return actual == expected;
}

// The chat has no title, revisions or isBookmarked, so where a row expects one of these, reading
// must have added it. %1 is filled through QString::arg with the prompt.
const char *kChat = R"({"id":"c1","originalPrompt":"%1","refinedPrompt":"r","model":"m",)"
                    R"("timestamp":5})";

} // namespace

// Qt Test runs each private slot as a test. A slot ending in _data runs before its partner and
// fills a table, and the partner then runs once per row. A failed check returns from the slot at
// once, skipping the rest of that row or test.
class TestStoreDocument : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each stored version gets exactly its own step, then the merge fills the rest.
    void migrations_data() {
        // Names and types here must match the QFETCH lines in migrations(). The expected column is
        // a subset of stateJson's output, not of the stored document.
        QTest::addColumn<QString>("document");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("migrated");

        // 60 characters, so that it passes the cut at 50.
        const QString longPrompt = QString(60, QLatin1Char('x'));
        // The provider stored beside the old key decides where it goes: "sk-old" lands under
        // anthropic and the others stay empty.
        QTest::newRow("0: single key moves to its provider")
            << R"({"version":0,"state":{"settings":{"apiKey":"sk-old","provider":"anthropic","model":"claude-x"}}})"
            << R"({"settings":{"apiKeys":{"openai":"","anthropic":"sk-old","vercel":""},"provider":"anthropic","model":"claude-x","vercelGatewayUrl":"https://ai-gateway.vercel.sh/v1","selectedPromptId":"general-enhancer"}})"
            << true;
        // The host's ending changes from .app to .sh, while the path after it, /v1/x, has to
        // survive.
        QTest::newRow("1: gateway host renamed")
            << R"({"version":1,"state":{"settings":{"vercelGatewayUrl":"https://ai-gateway.vercel.app/v1/x"}}})"
            << R"({"settings":{"vercelGatewayUrl":"https://ai-gateway.vercel.sh/v1/x"}})" << true;
        QTest::newRow("1: no gateway stored")
            << R"({"version":1,"state":{"settings":{}}})"
            << R"({"settings":{"vercelGatewayUrl":"https://ai-gateway.vercel.sh/v1"}})" << true;
        QTest::newRow("2: custom models emptied")
            << R"({"version":2,"state":{"settings":{"customModels":{"openai":["a"]}}}})"
            << R"({"settings":{"customModels":{"openai":[],"ollama":[],"groq":[]}}})" << true;
        // The user template "mine" is dropped, since the expected array has exactly the two
        // built-ins. The selected costar-framework also shows that steps do not chain: going on
        // through the version 9 step would end at general-enhancer.
        QTest::newRow("3: built-ins and the first built-in selected")
            << R"({"version":3,"state":{"settings":{"selectedPromptId":"mine","systemPrompts":[{"id":"mine","name":"M","content":"c"}]}}})"
            << R"({"settings":{"selectedPromptId":"costar-framework","systemPrompts":[{"id":"costar-framework"},{"id":"general-enhancer"}]}})"
            << true;
        QTest::newRow("4: like 3")
            << R"({"version":4,"state":{"settings":{"selectedPromptId":"general-enhancer"}}})"
            << R"({"settings":{"selectedPromptId":"costar-framework"}})" << true;
        // Unlike the version 2 row, a stored list survives here, and just the absent groq list is
        // added.
        QTest::newRow("7: ollama models kept or added")
            << R"({"version":7,"state":{"settings":{"customModels":{"ollama":["llama3"]}}}})"
            << R"({"settings":{"customModels":{"ollama":["llama3"],"groq":[]}}})" << true;
        QTest::newRow("10: groq filled")
            << R"({"version":10,"state":{"settings":{"apiKeys":{"openai":""},"customModels":{"openai":["x"]}}}})"
            << R"({"settings":{"apiKeys":{"groq":""},"customModels":{"openai":["x"],"groq":[]}}})"
            << true;
        // The inner arg puts "p" into the chat, then the outer one puts the finished chat into the
        // document.
        QTest::newRow("5: revisions added")
            << QString(R"({"version":5,"state":{"history":[%1]}})").arg(QString(kChat).arg("p"))
            << R"({"history":[{"id":"c1","revisions":[]}]})" << true;
        // The title is made from the prompt: 60 characters become the first 50 plus "...", 53 in
        // all.
        QTest::newRow("6: long title cut at 50")
            << QString(R"({"version":6,"state":{"history":[%1]}})")
                   .arg(QString(kChat).arg(longPrompt))
            << QString(
                   R"({"history":[{"title":"%1..."}],"settings":{"selectedPromptId":"costar-framework"}})")
                   .arg(QString(50, QLatin1Char('x')))
            << true;
        QTest::newRow("6: short title whole")
            << QString(R"({"version":6,"state":{"history":[%1]}})").arg(QString(kChat).arg("short"))
            << R"({"history":[{"title":"short"}]})" << true;
        // The address is stored but empty, so an empty value has to be replaced just like an
        // absent one.
        QTest::newRow("8: openrouter filled")
            << R"({"version":8,"state":{"settings":{"openrouterGatewayUrl":""}}})"
            << R"({"settings":{"openrouterGatewayUrl":"https://openrouter.ai/api/v1","customModels":{"openrouter":[]}}})"
            << true;
        // A stored costar-framework is overridden while the stored model stays. The version 12 row
        // keeps the same selection, so the change belongs to this step and not to the merge.
        QTest::newRow("9: general-enhancer selected")
            << R"({"version":9,"state":{"settings":{"selectedPromptId":"costar-framework","model":"gpt-4.1"}}})"
            << R"({"settings":{"selectedPromptId":"general-enhancer","model":"gpt-4.1","provider":"openai","ollamaBaseUrl":"http://localhost:11434"}})"
            << true;
        QTest::newRow("11: bookmarks defaulted")
            << QString(R"({"version":11,"state":{"history":[%1]}})").arg(QString(kChat).arg("p"))
            << R"({"history":[{"isBookmarked":false,"revisions":[]}]})" << true;
        QTest::newRow("12: taken as it is")
            << R"({"version":12,"state":{"foldersLoaded":true,"selectedFolderId":"f1","settings":{"selectedPromptId":"costar-framework"}}})"
            << R"({"foldersLoaded":true,"selectedFolderId":"f1","settings":{"selectedPromptId":"costar-framework"}})"
            << false;
        // A version above 12 has no step of its own but still reports migrated as true.
        QTest::newRow("13: no step, written back")
            << R"({"version":13,"state":{"settings":{"model":"future"}}})"
            << R"({"settings":{"model":"future"}})" << true;
        // The version is the string "12", not a number; the settings are still read and nothing
        // counts as migrated.
        QTest::newRow("version not a number: taken as it is")
            << R"({"version":"12","state":{"settings":{"model":"kept"}}})"
            << R"({"settings":{"model":"kept"}})" << false;
    }
    void migrations() {
        QFETCH(QString, document);
        QFETCH(QString, expected);
        QFETCH(bool, migrated);
        const StoreDocument store(kBuiltIns);
        const StoreDocument::Loaded loaded = store.read(document);
        QCOMPARE(loaded.migrated, migrated);
        QVERIFY(!loaded.unreadable);
        // Must start empty, because containsSubset puts each key in front of what is already
        // there.
        std::string where;
        const json actual = stateJson(loaded.state);
        QVERIFY2(containsSubset(actual, json::parse(expected.toStdString()), where),
                 (where + " in " + actual.dump()).c_str());
    }

    void templateListMerge() {
        const StoreDocument store(kBuiltIns);
        // Only built-ins, one of them edited and one deleted: the current built-ins return.
        const AppState onlyBuiltIns =
            store
                .read(QStringLiteral(
                    R"({"version":12,"state":{"settings":{"systemPrompts":[{"id":"general-enhancer","name":"Edited","content":"x","isDefault":true}]}}})"))
                .state;
        // Whole entries are compared, so the edited name and content must be gone and the deleted
        // costar-framework back in its place.
        QCOMPARE(onlyBuiltIns.settings.systemPrompts, kBuiltIns);
        // With a user template the stored list stays exactly as it is.
        const AppState withUser =
            store
                .read(QStringLiteral(
                    R"({"version":12,"state":{"settings":{"systemPrompts":[{"id":"general-enhancer","name":"Edited","content":"x","isDefault":true},{"id":"u","name":"Mine","content":"y","category":"user"}]}}})"))
                .state;
        // Two entries are the edited built-in and the user's own; the missing costar-framework is
        // not brought back here.
        QCOMPARE(withUser.settings.systemPrompts.size(), 2);
        QCOMPARE(withUser.settings.systemPrompts.first().name, QStringLiteral("Edited"));
        // An empty selection becomes general-enhancer.
        const AppState emptySelection =
            store
                .read(QStringLiteral(
                    R"({"version":12,"state":{"settings":{"selectedPromptId":""}}})"))
                .state;
        QCOMPARE(emptySelection.settings.selectedPromptId, QStringLiteral("general-enhancer"));
    }

    void unreadableDocumentGivesDefaults() {
        const StoreDocument store(kBuiltIns);
        const StoreDocument::Loaded loaded = store.read(QStringLiteral("{not json"));
        QVERIFY(loaded.unreadable);
        QCOMPARE(loaded.state.settings, store.defaults().settings);
        // Wrong types in one part do not cost the rest.
        const AppState partly =
            store
                .read(QStringLiteral(
                    R"({"version":12,"state":{"folders":[{"id":1},{"id":"f","name":"F","createdAt":1}],"settings":{"model":"kept"}}})"))
                .state;
        // The first folder has a number as its id and is dropped; the second is kept, and so are
        // the settings beside them.
        QCOMPARE(partly.folders.size(), 1);
        QCOMPARE(partly.settings.model, QStringLiteral("kept"));
    }

    // Documents that broke the library (deep nesting, numbers out of range) read as
    // unreadable: defaults, no crash, no abort.
    void hostileDocumentsAreUnreadable_data() {
        QTest::addColumn<QString>("text");
        // A depth of 3 around "1" gives [[[1]]]; an empty inner text gives [[[]]].
        const auto nested = [](int depth, const QString &inner) {
            return QString(depth, QLatin1Char('[')) + inner + QString(depth, QLatin1Char(']'));
        };
        // The smallest depth here must fail while the 100 levels in moderateNestingReads must
        // pass, so the accepted limit has to stay between them.
        for (const int depth : {1000, 100000, 1000000}) {
            const QByteArray n = QByteArray::number(depth);
            QTest::newRow("nested " + n + " at the top") << nested(depth, QString());
            QTest::newRow("nested " + n + " in the state")
                << R"({"version":12,"state":)" + nested(depth, "1") + "}";
            QTest::newRow("nested " + n + " in a setting")
                << R"({"version":12,"state":{"settings":{"model":)" + nested(depth, "1") + "}}}";
            QTest::newRow("objects nested " + n) << R"({"version":12,"state":{"settings":{"x":)" +
                                                        QString("{\"a\":").repeated(depth) + "1" +
                                                        QString(depth, QLatin1Char('}')) + "}}}";
        }
        // 5e555 is valid JSON grammar but far beyond the largest double, about 1.8e308, so it
        // fails as a number and not as syntax.
        QTest::newRow("number out of range in a setting")
            << R"({"state":{"settings":{"x":5e555}},"version":12})";
        QTest::newRow("number out of range as the version") << R"({"state":{},"version":-1e999})";
    }
    void hostileDocumentsAreUnreadable() {
        QFETCH(QString, text);
        const StoreDocument store(kBuiltIns);
        const StoreDocument::Loaded loaded = store.read(text);
        QVERIFY(loaded.unreadable);
        QCOMPARE(loaded.state.settings, store.defaults().settings);
    }

    // Ordinary nesting well within the limit still reads.
    void moderateNestingReads() {
        const StoreDocument store(kBuiltIns);
        // The deep value sits under a key next to the model, so the check on the model shows that
        // its neighbour is still read.
        const QString deep = QString("[").repeated(100) + QString("]").repeated(100);
        const StoreDocument::Loaded loaded =
            store.read(R"({"version":12,"state":{"settings":{"model":"kept","x":)" + deep + "}}}");
        QVERIFY(!loaded.unreadable);
        QCOMPARE(loaded.state.settings.model, QStringLiteral("kept"));
    }

    // Whatever the state holds, the document has no key, chat or skill.
    void documentNeverHoldsSecretsOrChats() {
        const StoreDocument store(kBuiltIns);
        AppState state = store.defaults();
        // Goes through the provider list instead of naming providers, so one added to
        // keyedProviderIds() is covered too. The shared prefix lets a single search find any of
        // the keys.
        for (ProviderId id : keyedProviderIds())
            state.settings.apiKeys.setKey(id,
                                          QStringLiteral("SECRET-KEY-") + providerIdToString(id));
        HistoryItem chat;
        chat.id = QStringLiteral("CHAT-ID");
        chat.originalPrompt = QStringLiteral("CHAT-TEXT");
        state.history = {chat};
        // All set to true so that the false values checked below must come from write() and not
        // from defaults.
        state.historyLoaded = state.apiKeysLoaded = state.skillsLoaded = true;
        Skill skill;
        skill.id = QStringLiteral("SKILL-ID");
        state.savedSkills = {skill};
        Folder folder{QStringLiteral("f1"), QStringLiteral("Work"), 1, false};
        state.folders = {folder};
        state.foldersLoaded = true;

        const QString text = store.write(state);
        // Searches the raw text, so a leak is found under whatever member it might sit.
        for (const char *secret : {"SECRET-KEY", "CHAT-ID", "CHAT-TEXT", "SKILL-ID"})
            QVERIFY2(!text.contains(QLatin1String(secret)), secret);
        const json document = json::parse(text.toStdString());
        QVERIFY(document["version"] == json(12));
        QVERIFY(document["state"]["historyLoaded"] == json(false));
        QVERIFY(document["state"]["apiKeysLoaded"] == json(false));
        QVERIFY(document["state"]["skillsLoaded"] == json(false));
        // Folders are part of the document, so their flag keeps its value, unlike the three above.
        QVERIFY(document["state"]["foldersLoaded"] == json(true));
        QVERIFY(document["state"]["folders"][0]["name"] == json("Work"));

        // And it reads back to the same settings, keys aside.
        AppState reread = store.read(text).state;
        QCOMPARE(reread.settings.apiKeys, ApiKeys());
        // The keys were just checked on their own; clearing them here lets the remaining settings
        // be compared as a whole.
        state.settings.apiKeys = ApiKeys();
        QCOMPARE(reread.settings, state.settings);
        QCOMPARE(reread.folders, state.folders);
    }

    // An unreadable file is kept once, however often it is read; read-only storage never
    // writes; a document of a newer version is kept before it is overwritten.
    void copiesAreKeptOnceAndReadOnlyNeverWrites() {
        test::TempDataDir data;
        const QString path = data.paths().localStorageFile();
        const QByteArray garbage = QByteArray(100000, 'g');
        {
            // The block closes the file, so the bytes are on disk before a LocalStorage opens the
            // same path.
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(garbage);
        }
        const auto copies = [&data](const QString &pattern) {
            return QDir(data.path()).entryList({pattern}, QDir::Files);
        };
        // Each round uses a new object, so keeping just one copy cannot depend on something
        // remembered in memory. setItem and flush are called to show that they leave a read-only
        // file alone.
        for (int run = 0; run < 3; ++run) {
            LocalStorage storage(path, LocalStorage::Access::readOnly);
            storage.keepUnreadableCopy(garbage);
            storage.setItem(QStringLiteral("theme"), QStringLiteral("dark"));
            storage.flush();
        }
        QCOMPARE(copies("local-storage.json.corrupt-*").size(), 1);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), garbage);
        file.close();

        const QString newer =
            QStringLiteral(R"({"version":999,"state":{"settings":{"future":1}}})");
        {
            LocalStorage storage(path);
            storage.setItem(QStringLiteral("quilltide-storage"), newer);
            storage.flush();
        }
        // The bytes are taken from disk because the document is one item inside the storage file,
        // so the file's content is not the same as newer.
        const QByteArray written = [&path] {
            QFile stored(path);
            return stored.open(QIODevice::ReadOnly) ? stored.readAll() : QByteArray();
        }();
        const StoreDocument store(kBuiltIns);
        // 999 is above the current 12, so read() reports it in newerVersion.
        QCOMPARE(store.read(newer).newerVersion, std::optional<int>(999));
        LocalStorage storage(path);
        storage.keepCopyOfFile(QStringLiteral(".v999-1"));
        QFile kept(path + QStringLiteral(".v999-1"));
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), written);
        // The mask 0x0077 covers the group and other permission bits; none may be set, leaving the
        // copy to its owner.
        QCOMPARE(kept.permissions() & 0x0077, QFileDevice::Permissions());
    }

    void localStorageRoundTripAndUnreadableCopy() {
        test::TempDataDir data;
        const QString path = data.paths().localStorageFile();
        {
            LocalStorage storage(path);
            storage.setItem(QStringLiteral("theme"), QStringLiteral("light"));
            // Quotes and a non-ASCII letter inside the value test that escaping and encoding
            // survive the trip through the file.
            storage.setItem(QStringLiteral("quilltide-storage"), QStringLiteral(R"({"a":"ü"})"));
            storage.flush();
        }
        {
            LocalStorage storage(path);
            QCOMPARE(storage.item(QStringLiteral("theme")),
                     std::optional<QString>(QStringLiteral("light")));
            QCOMPARE(storage.item(QStringLiteral("quilltide-storage")),
                     std::optional<QString>(QStringLiteral(R"({"a":"ü"})")));
            QCOMPARE(storage.item(QStringLiteral("missing")), std::nullopt);
        }

        // Opening for writing empties the file, and the text then stops in the middle of a string,
        // like an interrupted write.
        QFile broken(path);
        QVERIFY(broken.open(QIODevice::WriteOnly));
        broken.write("{\"theme\": \"li");
        broken.close();
        {
            LocalStorage storage(path);
            QCOMPARE(storage.item(QStringLiteral("theme")), std::nullopt);
            // There is no flush here: the new value must reach the file by the time the object is
            // destroyed at the end of the block, as the last check reads it through a fresh
            // LocalStorage.
            storage.setItem(QStringLiteral("theme"), QStringLiteral("dark"));
        }
        const QStringList copies =
            QDir(data.path()).entryList({QStringLiteral("local-storage.json.corrupt-*")});
        QCOMPARE(copies.size(), 1);
        QFile copy(data.path() + QLatin1Char('/') + copies.first());
        QVERIFY(copy.open(QIODevice::ReadOnly));
        // The copy must hold the broken bytes exactly, from before "dark" replaced them.
        QCOMPARE(copy.readAll(), QByteArray("{\"theme\": \"li"));
        QCOMPARE(LocalStorage(path).item(QStringLiteral("theme")),
                 std::optional<QString>(QStringLiteral("dark")));
    }
};

// Runs the tests with a core application and no GUI, so no display is needed. The moc output is
// included after it because the Q_OBJECT class is declared in a source file.
QTEST_GUILESS_MAIN(TestStoreDocument)
#include "tst_storedocument.moc"
