#include "host/error.h"
#include "model/appsettings.h"
#include "model/ids.h"
#include "model/records.h"
#include "model/recordsjson.h"
#include "model/versions.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

#include <climits>
#include <functional>

using namespace quilltide;
using Json = nlohmann::ordered_json;

namespace {

// Reads json as the record of the given kind and writes it back. `stable` tells whether
// reading the written form gives the same record again.
template <typename Read> Json rewriteWith(Read read, const Json &json, bool &stable) {
    const auto record = read(json);
    const Json written = toJson(record);
    stable = read(written) == record;
    return written;
}

Json rewrite(const QString &kind, const Json &json, bool &stable) {
    if (kind == u"Tag")
        return rewriteWith(tagFromJson, json, stable);
    if (kind == u"Revision")
        return rewriteWith(revisionFromJson, json, stable);
    if (kind == u"HistoryItem")
        return rewriteWith(historyItemFromJson, json, stable);
    if (kind == u"Folder")
        return rewriteWith(folderFromJson, json, stable);
    if (kind == u"VersionTag")
        return rewriteWith(versionTagFromJson, json, stable);
    if (kind == u"SystemPrompt")
        return rewriteWith(systemPromptFromJson, json, stable);
    if (kind == u"Skill")
        return rewriteWith(skillFromJson, json, stable);
    if (kind == u"AnalyticsEntry")
        return rewriteWith(analyticsEntryFromJson, json, stable);
    if (kind == u"AppSettings")
        return rewriteWith([](const Json &j) { return appSettingsFromJson(j); }, json, stable);
    throw Error(QStringLiteral("test table names an unknown record kind: %1").arg(kind));
}

const char tagJson[] = R"({"id":"t1","name":"Work","color":"#ff8800","createdAt":1700000000000})";

SystemPrompt prompt(const QString &id, bool isDefault = true) {
    return SystemPrompt{id, id + QStringLiteral(" name"), QStringLiteral("content"), {}, isDefault,
                        {}};
}

// A chat with four versions: v1 (the chat itself) and revisions r1, r2, r3.
HistoryItem fourVersionChat() {
    HistoryItem item;
    item.id = QStringLiteral("chat");
    item.refinedPrompt = QStringLiteral("text v1");
    for (int n = 1; n <= 3; ++n) {
        Revision revision;
        revision.id = QStringLiteral("r%1").arg(n);
        revision.content = QStringLiteral("text v%1").arg(n + 1);
        item.revisions.append(revision);
    }
    return item;
}

} // namespace

class TestRecords : public QObject {
    Q_OBJECT

private slots:
    void providerIds();
    void enumTexts_data();
    void enumTexts();
    void jsonRoundTrip_data();
    void jsonRoundTrip();
    void jsonWrongType_data();
    void jsonWrongType();
    void unicodeTexts_data();
    void unicodeTexts();
    void invalidJsonText();
    void persistedSettingsCarryNoKeys();
    void settingsOverlayOnBase();
    void defaultSettings();
    void uuidForm();
    void skillIdForm();
    void singleVersionChat();
    void deleteMiddleVersion();
    void badVersionIndex_data();
    void badVersionIndex();
    void versionLabels_data();
    void versionLabels();
    void selectedTemplate_data();
    void selectedTemplate();
    void effectiveCategory_data();
    void effectiveCategory();
};

void TestRecords::providerIds() {
    const QList<ProviderId> all = allProviderIds();
    QStringList names;
    for (const ProviderId id : all) {
        names << providerIdToString(id);
        QCOMPARE(providerIdFromString(providerIdToString(id)), std::optional(id));
        QCOMPARE(providerTakesKey(id), id != ProviderId::ollama);
    }
    QCOMPARE(names, QStringList({"openai", "anthropic", "vercel", "openrouter", "groq", "ollama"}));
    QCOMPARE(keyedProviderIds(), all.mid(0, 5));

    QCOMPARE(providerIdFromString("OpenAI"), std::nullopt);
    QCOMPARE(providerIdFromString(" openai"), std::nullopt);
    QCOMPARE(providerIdFromString(""), std::nullopt);
    QCOMPARE(providerIdFromString("mistral"), std::nullopt);

    ApiKeys keys;
    keys.setKey(ProviderId::groq, "gsk");
    keys.setKey(ProviderId::ollama, "ignored");
    QCOMPARE(keys.groq, QString("gsk"));
    QCOMPARE(keys.key(ProviderId::ollama), QString());
    QCOMPARE(keys, (ApiKeys{"", "", "", "", "gsk"}));
}

void TestRecords::enumTexts_data() {
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QStringList>("written");
    QTest::addColumn<QStringList>("invalid");

    QStringList changeTypes;
    for (const ChangeType t :
         {ChangeType::rerun, ChangeType::input, ChangeType::framework, ChangeType::both})
        changeTypes << changeTypeToString(t);
    QTest::newRow("changeType") << QStringList{"rerun", "input", "framework", "both"} << changeTypes
                                << QStringList{"Rerun", "", "none"};

    QStringList versionTypes;
    for (const VersionType t : {VersionType::main, VersionType::revision, VersionType::skill})
        versionTypes << versionTypeToString(t);
    QTest::newRow("versionType") << QStringList{"main", "revision", "skill"} << versionTypes
                                 << QStringList{"MAIN", "", "chat"};
}

void TestRecords::enumTexts() {
    QFETCH(QStringList, texts);
    QFETCH(QStringList, written);
    QFETCH(QStringList, invalid);
    QCOMPARE(written, texts);
    for (const QString &text : texts) {
        QVERIFY(changeTypeFromString(text) || versionTypeFromString(text));
        if (const auto t = changeTypeFromString(text))
            QCOMPARE(changeTypeToString(*t), text);
        if (const auto t = versionTypeFromString(text))
            QCOMPARE(versionTypeToString(*t), text);
    }
    for (const QString &text : invalid) {
        QCOMPARE(changeTypeFromString(text), std::nullopt);
        QCOMPARE(versionTypeFromString(text), std::nullopt);
    }
}

void TestRecords::jsonRoundTrip_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QByteArray>("input");
    // The JSON written back; empty means the same as the input.
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("Tag, all fields") << "Tag" << QByteArray(tagJson) << QByteArray();
    QTest::newRow("Tag, no color")
        << "Tag" << QByteArray(R"({"id":"t1","name":"Work","createdAt":1})") << QByteArray();
    QTest::newRow("Tag, null color reads as absent")
        << "Tag" << QByteArray(R"({"id":"t1","name":"Work","color":null,"createdAt":1})")
        << QByteArray(R"({"id":"t1","name":"Work","createdAt":1})");
    QTest::newRow("Tag, unknown member dropped")
        << "Tag" << QByteArray(R"({"legacy":true,"id":"t1","name":"Work","createdAt":1})")
        << QByteArray(R"({"id":"t1","name":"Work","createdAt":1})");

    const QByteArray fullRevision =
        R"({"id":"r1","content":"Refined","timestamp":1700000000001,"model":"gpt-4o",)"
        R"("isBookmarked":true,"bookmarkedAt":1700000000500,"inputPrompt":"rough",)"
        R"("systemPromptId":"costar-framework","systemPromptName":"COSTAR",)"
        R"("changeType":"framework","tags":[)" +
        QByteArray(tagJson) + R"(],"isCompressed":true})";
    QTest::newRow("Revision, all fields") << "Revision" << fullRevision << QByteArray();
    QTest::newRow("Revision, absent and null take defaults")
        << "Revision"
        << QByteArray(R"({"id":"r1","content":"c","timestamp":2,"model":"m","isBookmarked":null,)"
                      R"("bookmarkedAt":null,"tags":null,"changeType":null,"inputPrompt":null})")
        << QByteArray(R"({"id":"r1","content":"c","timestamp":2,"model":"m","isBookmarked":false,)"
                      R"("inputPrompt":"","systemPromptId":"","systemPromptName":"",)"
                      R"("changeType":"rerun","isCompressed":false})");
    QTest::newRow("Revision, empty changeType is rerun, empty tag list kept")
        << "Revision"
        << QByteArray(R"({"id":"r1","content":"c","timestamp":2,"model":"m","changeType":"",)"
                      R"("tags":[]})")
        << QByteArray(R"({"id":"r1","content":"c","timestamp":2,"model":"m","isBookmarked":false,)"
                      R"("inputPrompt":"","systemPromptId":"","systemPromptName":"",)"
                      R"("changeType":"rerun","tags":[],"isCompressed":false})");

    QTest::newRow("HistoryItem, all fields")
        << "HistoryItem"
        << QByteArray(R"({"id":"h1","originalPrompt":"make it better","refinedPrompt":"v1 text",)"
                      R"("title":"Better","model":"gpt-4o-mini","timestamp":1700000000000,)"
                      R"("isBookmarked":true,"bookmarkedAt":1700000000002,)"
                      R"("folderId":"default-folder","systemPromptId":"general-enhancer",)"
                      R"("systemPromptName":"General Enhancer","revisions":[)" +
                      fullRevision +
                      R"(,{"id":"r2","content":"c","timestamp":3,"model":"m","isBookmarked":false,)"
                      R"("inputPrompt":"","systemPromptId":"","systemPromptName":"",)"
                      R"("changeType":"both","isCompressed":false}],"tags":[)" +
                      tagJson + R"(],"category":"code"})")
        << QByteArray();
    QTest::newRow("HistoryItem, optional fields null, defaults absent")
        << "HistoryItem"
        << QByteArray(R"({"id":"h1","originalPrompt":"o","refinedPrompt":"r","title":null,)"
                      R"("model":"m","timestamp":3,"folderId":null,"tags":null,"category":null,)"
                      R"("revisions":null})")
        << QByteArray(R"({"id":"h1","originalPrompt":"o","refinedPrompt":"r","model":"m",)"
                      R"("timestamp":3,"isBookmarked":false,"systemPromptId":"",)"
                      R"("systemPromptName":"","revisions":[]})");
    QTest::newRow("HistoryItem, empty title stays empty text")
        << "HistoryItem"
        << QByteArray(R"({"id":"h1","originalPrompt":"o","refinedPrompt":"r","title":"",)"
                      R"("model":"m","timestamp":3,"isBookmarked":false,"systemPromptId":"",)"
                      R"("systemPromptName":"","revisions":[]})")
        << QByteArray();

    QTest::newRow("Folder, default")
        << "Folder"
        << QByteArray(R"({"id":"default-folder","name":"Default","createdAt":5,"isDefault":true})")
        << QByteArray();
    QTest::newRow("Folder, isDefault absent, whole-number float time")
        << "Folder" << QByteArray(R"({"id":"f","name":"Work","createdAt":1.7e12})")
        << QByteArray(R"({"id":"f","name":"Work","createdAt":1700000000000,"isDefault":false})");

    QTest::newRow("VersionTag")
        << "VersionTag"
        << QByteArray(R"({"id":"l1","versionId":"r1","versionType":"revision","tagId":"t1",)"
                      R"("createdAt":6})")
        << QByteArray();

    QTest::newRow("SystemPrompt, all fields")
        << "SystemPrompt"
        << QByteArray(R"({"id":"general-enhancer","name":"General Enhancer","content":"You are",)"
                      R"("description":"**Best for:** anything","isDefault":true,)"
                      R"("category":"text"})")
        << QByteArray();
    QTest::newRow("SystemPrompt, optional fields absent")
        << "SystemPrompt"
        << QByteArray(R"({"id":"u1","name":"Mine","content":"c","description":null})")
        << QByteArray(R"({"id":"u1","name":"Mine","content":"c","isDefault":false})");

    QTest::newRow("Skill, all fields")
        << "Skill"
        << QByteArray(R"({"id":"skill-1700000000000-a1b2c3","name":"pdf-tools","description":"d",)"
                      R"("frameworks":["claude-code","cursor"],"skillPackage":{"name":"pdf-tools",)"
                      R"("files":[{"path":"pdf-tools/SKILL.md","content":"---\nname: x\n---",)"
                      R"("label":"SKILL.md"}]},"timestamp":7,"version":2,)"
                      R"("parentId":"skill-1-aaaaaa","isBookmarked":true,"bookmarkedAt":8,)"
                      R"("folderId":"f1","tags":[)" +
                      QByteArray(tagJson) + "]}")
        << QByteArray();
    QTest::newRow("Skill, optional fields absent")
        << "Skill"
        << QByteArray(R"({"id":"s","name":"n","description":"d","frameworks":[],)"
                      R"("skillPackage":{"name":"n","files":[]},"timestamp":7,"parentId":null,)"
                      R"("version":null,"tags":null})")
        << QByteArray(R"({"id":"s","name":"n","description":"d","frameworks":[],)"
                      R"("skillPackage":{"name":"n","files":[]},"timestamp":7,"version":1,)"
                      R"("isBookmarked":false,"tags":[]})");

    QTest::newRow("AnalyticsEntry, usage reported")
        << "AnalyticsEntry"
        << QByteArray(R"({"id":"a1","historyId":"h1","inputTokens":10,"outputTokens":20,)"
                      R"("totalTokens":30,"model":"gpt-4o-mini","provider":"openai",)"
                      R"("requestTime":100,"responseTime":350,"duration":250,"cost":0.000123,)"
                      R"("timestamp":351})")
        << QByteArray();
    QTest::newRow("AnalyticsEntry, no usage reported")
        << "AnalyticsEntry"
        << QByteArray(R"({"id":"a1","historyId":null,"inputTokens":null,"outputTokens":null,)"
                      R"("totalTokens":null,"model":"m","provider":"groq","requestTime":1,)"
                      R"("responseTime":2,"duration":1,"cost":null,"timestamp":2})")
        << QByteArray(R"({"id":"a1","model":"m","provider":"groq","requestTime":1,)"
                      R"("responseTime":2,"duration":1,"timestamp":2})");
    QTest::newRow("AnalyticsEntry, zero cost and zero tokens are present")
        << "AnalyticsEntry"
        << QByteArray(R"({"id":"a1","inputTokens":0,"outputTokens":0,"totalTokens":0,)"
                      R"("model":"llama3","provider":"ollama","requestTime":1,"responseTime":2,)"
                      R"("duration":1,"cost":0.0,"timestamp":2})")
        << QByteArray();

    QTest::newRow("AppSettings, in-memory form keeps keys")
        << "AppSettings"
        << QByteArray(R"({"apiKeys":{"openai":"sk-1","anthropic":"sk-ant","vercel":"",)"
                      R"("openrouter":"","groq":"gsk"},"provider":"anthropic",)"
                      R"("model":"claude-x","ollamaBaseUrl":"http://localhost:11434",)"
                      R"("vercelGatewayUrl":"https://ai-gateway.vercel.sh/v1",)"
                      R"("openrouterGatewayUrl":"https://openrouter.ai/api/v1",)"
                      R"("customModels":{"openai":["ft:1"],"anthropic":[],"vercel":[],)"
                      R"("ollama":["llama3","qwen"],"openrouter":[],"groq":[]},)"
                      R"("systemPrompts":[{"id":"u1","name":"Mine","content":"c",)"
                      R"("isDefault":false,"category":"user"}],"selectedPromptId":"u1",)"
                      R"("globalHotkey":{"enabled":false,"shortcut":""}})")
        << QByteArray();
}

void TestRecords::jsonRoundTrip() {
    QFETCH(QString, kind);
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, expected);
    if (expected.isEmpty())
        expected = input;

    bool stable = false;
    const Json written = rewrite(kind, Json::parse(input.toStdString()), stable);
    // Comparing the compact texts checks member order and omission as well as values.
    QCOMPARE(QString::fromStdString(written.dump()),
             QString::fromStdString(Json::parse(expected.toStdString()).dump()));
    QVERIFY2(stable, "reading the written JSON gave a different record");
}

void TestRecords::jsonWrongType_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QString>("message");

    QTest::newRow("not an object")
        << "Tag" << QByteArray("[]") << "Tag: expected an object, got array";
    QTest::newRow("required text is a number")
        << "Tag" << QByteArray(R"({"id":"t","name":5,"createdAt":1})")
        << "Tag.name: expected text, got number";
    QTest::newRow("required text missing")
        << "Tag" << QByteArray(R"({"id":"t","createdAt":1})") << "Tag.name: missing";
    QTest::newRow("required text null")
        << "Tag" << QByteArray(R"({"id":null,"name":"n","createdAt":1})") << "Tag.id: missing";
    QTest::newRow("optional text of wrong type")
        << "Tag" << QByteArray(R"({"id":"t","name":"n","color":16711680,"createdAt":1})")
        << "Tag.color: expected text, got number";
    QTest::newRow("time as text") << "Folder"
                                  << QByteArray(R"({"id":"f","name":"n","createdAt":"5"})")
                                  << "Folder.createdAt: expected an integer, got string";
    QTest::newRow("time with a fraction")
        << "Folder" << QByteArray(R"({"id":"f","name":"n","createdAt":1.5})")
        << "Folder.createdAt: expected an integer, got 1.5";
    QTest::newRow("boolean as number")
        << "Folder" << QByteArray(R"({"id":"f","name":"n","createdAt":1,"isDefault":1})")
        << "Folder.isDefault: expected a boolean, got number";
    QTest::newRow("revisions not a list")
        << "HistoryItem"
        << QByteArray(R"({"id":"h","originalPrompt":"o","refinedPrompt":"r","model":"m",)"
                      R"("timestamp":1,"revisions":{}})")
        << "HistoryItem.revisions: expected a list, got object";
    QTest::newRow("unknown changeType in second revision")
        << "HistoryItem"
        << QByteArray(R"({"id":"h","originalPrompt":"o","refinedPrompt":"r","model":"m",)"
                      R"("timestamp":1,"revisions":[{"id":"a","content":"c","timestamp":1,)"
                      R"("model":"m"},{"id":"b","content":"c","timestamp":2,"model":"m",)"
                      R"("changeType":"bogus"}]})")
        << R"(HistoryItem.revisions[1].changeType: expected one of rerun, input, framework, both, got "bogus")";
    QTest::newRow("tag inside a chat without createdAt")
        << "HistoryItem"
        << QByteArray(R"({"id":"h","originalPrompt":"o","refinedPrompt":"r","model":"m",)"
                      R"("timestamp":1,"tags":[{"id":"t","name":"n"}]})")
        << "HistoryItem.tags[0].createdAt: missing";
    QTest::newRow("versionType in the wrong case")
        << "VersionTag"
        << QByteArray(R"({"id":"l","versionId":"v","versionType":"Main","tagId":"t",)"
                      R"("createdAt":1})")
        << R"(VersionTag.versionType: expected one of main, revision, skill, got "Main")";
    QTest::newRow("skill version as text")
        << "Skill"
        << QByteArray(R"({"id":"s","name":"n","description":"d","frameworks":[],)"
                      R"("skillPackage":{"name":"n","files":[]},"timestamp":7,"version":"2"})")
        << "Skill.version: expected an integer, got string";
    QTest::newRow("skill version beyond int")
        << "Skill"
        << QByteArray(R"({"id":"s","name":"n","description":"d","frameworks":[],)"
                      R"("skillPackage":{"name":"n","files":[]},"timestamp":7,)"
                      R"("version":1099511627776})")
        << "Skill.version: integer out of range";
    QTest::newRow("framework not text")
        << "Skill"
        << QByteArray(R"({"id":"s","name":"n","description":"d","frameworks":["a",1],)"
                      R"("skillPackage":{"name":"n","files":[]},"timestamp":7})")
        << "Skill.frameworks[1]: expected text, got number";
    QTest::newRow("skill file without label")
        << "Skill"
        << QByteArray(R"({"id":"s","name":"n","description":"d","frameworks":[],)"
                      R"("skillPackage":{"name":"n","files":[{"path":"n/a","content":""}]},)"
                      R"("timestamp":7})")
        << "Skill.skillPackage.files[0].label: missing";
    QTest::newRow("unknown provider")
        << "AnalyticsEntry"
        << QByteArray(R"({"id":"a","model":"m","provider":"mistral","requestTime":1,)"
                      R"("responseTime":2,"duration":1,"timestamp":2})")
        << "AnalyticsEntry.provider: expected one of openai, anthropic, vercel, openrouter, "
           "groq, ollama, got \"mistral\"";
    QTest::newRow("token count beyond 64 bits")
        << "AnalyticsEntry"
        << QByteArray(R"({"id":"a","inputTokens":18446744073709551615,"model":"m",)"
                      R"("provider":"groq","requestTime":1,"responseTime":2,"duration":1,)"
                      R"("timestamp":2})")
        << "AnalyticsEntry.inputTokens: integer out of range";
    QTest::newRow("cost as text")
        << "AnalyticsEntry"
        << QByteArray(R"({"id":"a","model":"m","provider":"groq","requestTime":1,)"
                      R"("responseTime":2,"duration":1,"cost":"0.1","timestamp":2})")
        << "AnalyticsEntry.cost: expected a number, got string";
    QTest::newRow("settings provider as number")
        << "AppSettings" << QByteArray(R"({"provider":5})")
        << "AppSettings.provider: expected text, got number";
    QTest::newRow("settings key as number")
        << "AppSettings" << QByteArray(R"({"apiKeys":{"openai":5}})")
        << "AppSettings.apiKeys.openai: expected text, got number";
    QTest::newRow("custom models not a list")
        << "AppSettings" << QByteArray(R"({"customModels":{"groq":"llama"}})")
        << "AppSettings.customModels.groq: expected a list, got string";
    QTest::newRow("hotkey enabled as text")
        << "AppSettings" << QByteArray(R"({"globalHotkey":{"enabled":"yes"}})")
        << "AppSettings.globalHotkey.enabled: expected a boolean, got string";
    QTest::newRow("template without content")
        << "AppSettings" << QByteArray(R"({"systemPrompts":[{"id":"u","name":"n"}]})")
        << "AppSettings.systemPrompts[0].content: missing";
}

void TestRecords::jsonWrongType() {
    QFETCH(QString, kind);
    QFETCH(QByteArray, input);
    QFETCH(QString, message);

    bool stable = false;
    try {
        rewrite(kind, Json::parse(input.toStdString()), stable);
        QFAIL("no Error thrown");
    } catch (const Error &error) {
        QCOMPARE(error.message(), message);
    }
}

void TestRecords::unicodeTexts_data() {
    QTest::addColumn<QString>("text");

    QTest::newRow("empty") << QString();
    QTest::newRow("latin") << QStringLiteral("Crème brûlée, naïve façade");
    QTest::newRow("cjk and rtl") << QStringLiteral("提示词优化 プロンプト مرحبا שלום");
    QTest::newRow("astral plane") << QStringLiteral(
        "🚀 𝔘𝔫𝔦𝔠𝔬𝔡𝔢 👩‍💻 🇩🇪");
    QTest::newRow("combining marks") << QStringLiteral("e\u0301 a\u0308\u0323 Z\u0335\u0354");
    QTest::newRow("escapes and controls")
        << QStringLiteral("quote \" backslash \\ tab\t newline\n bell\a slash / del \x7f");
    QTest::newRow("embedded NUL") << QString::fromUtf8("before\0after", 12);
    QTest::newRow("noncharacters") << QStringLiteral("\uFFFE\uFFFF \U0010FFFF \uFEFF");
    QString longText;
    for (int i = 0; i < 40000; ++i)
        longText += QStringLiteral("line %1 — ünïcödé 🙂 提示\n").arg(i);
    QTest::newRow("long text") << longText;
}

void TestRecords::unicodeTexts() {
    QFETCH(QString, text);

    const SystemPrompt record{QStringLiteral("id"), text, text, text, false, text};
    const Json json = toJson(record);
    // The JSON holds exactly the UTF-8 encoding, not Latin-1 or a cut at a NUL.
    QCOMPARE(QByteArray::fromStdString(json["content"].get<std::string>()), text.toUtf8());

    const QString stored = jsonToText(json);
    QCOMPARE(systemPromptFromJson(jsonFromText(stored)), record);

    // A chat holds its first input and answer as UTF-8; they read back exactly as given.
    HistoryItem chat;
    chat.id = QStringLiteral("chat");
    chat.originalPrompt = text;
    chat.refinedPrompt = text;
    QCOMPARE(chat.originalPrompt.toString(), text);
    QCOMPARE(chat.refinedPrompt.utf8(), text.toUtf8());
    QVERIFY(chat.originalPrompt == text);
    QCOMPARE(historyItemFromJson(jsonFromText(jsonToText(toJson(chat)))), chat);
}

void TestRecords::invalidJsonText() {
    for (const QString &text : {QStringLiteral(""), QStringLiteral("{\"a\":"),
                                QStringLiteral("{'a':1}"), QStringLiteral("[1,]")}) {
        try {
            jsonFromText(text);
            QFAIL(qPrintable("accepted: " + text));
        } catch (const Error &error) {
            QVERIFY2(error.message().startsWith("Invalid JSON: "), qPrintable(error.message()));
        }
    }
    QCOMPARE(jsonToText(Json::parse(R"({ "b" : [1, 2], "a" : "é" })")),
             QStringLiteral(R"({"b":[1,2],"a":"é"})"));
}

void TestRecords::persistedSettingsCarryNoKeys() {
    AppSettings settings = defaultAppSettings({prompt("general-enhancer")});
    const QStringList secrets{"sk-proj-SECRET1", "sk-ant-SECRET2", "vck_SECRET3", "sk-or-SECRET4",
                              "gsk_SECRET5"};
    for (int i = 0; i < secrets.size(); ++i)
        settings.apiKeys.setKey(keyedProviderIds().at(i), secrets.at(i));
    settings.provider = ProviderId::groq;

    const Json persisted = toPersistedJson(settings);
    QCOMPARE(
        QString::fromStdString(persisted["apiKeys"].dump()),
        QStringLiteral(R"({"openai":"","anthropic":"","vercel":"","openrouter":"","groq":""})"));
    const QString text = jsonToText(persisted);
    for (const QString &secret : secrets)
        QVERIFY2(!text.contains(secret.mid(secret.indexOf("SECRET"))), qPrintable(secret));

    // Apart from the keys the persisted form is the full settings record.
    AppSettings withoutKeys = settings;
    withoutKeys.apiKeys = {};
    QCOMPARE(appSettingsFromJson(persisted), withoutKeys);
    QCOMPARE(jsonToText(persisted), jsonToText(toJson(withoutKeys)));
    // The memory form does carry them, which is why it must never be stored.
    QCOMPARE(apiKeysFromJson(toJson(settings)["apiKeys"]), settings.apiKeys);
}

void TestRecords::settingsOverlayOnBase() {
    AppSettings base = defaultAppSettings({prompt("general-enhancer"), prompt("costar-framework")});
    base.customModels.openai = {"ft:mine"};
    base.apiKeys.openai = "sk-kept";

    QCOMPARE(appSettingsFromJson(Json::object()), AppSettings());
    QCOMPARE(appSettingsFromJson(Json::object(), base), base);

    const Json stored =
        Json::parse(R"({"model":"llama3","provider":"ollama","selectedPromptId":null,)"
                    R"("customModels":{"groq":["mixtral"],"openai":null},)"
                    R"("apiKeys":{"anthropic":"sk-ant"},)"
                    R"("globalHotkey":{"enabled":false}})");
    AppSettings expected = base;
    expected.model = "llama3";
    expected.provider = ProviderId::ollama;
    expected.customModels.groq = {"mixtral"};
    expected.apiKeys.anthropic = "sk-ant";
    expected.globalHotkey.enabled = false;
    QCOMPARE(appSettingsFromJson(stored, base), expected);

    // "Keep my clipboard" and "Paste into other applications" are off unless the document says
    // otherwise, and written only when on.
    const std::pair<const char *, bool AppSettings::*> switches[] = {
        {"keepClipboard", &AppSettings::keepClipboard},
        {"pasteIntoOthers", &AppSettings::pasteIntoOthers}};
    for (const auto &[key, member] : switches) {
        QVERIFY(!(appSettingsFromJson(Json::object()).*member));
        QVERIFY(appSettingsFromJson(Json{{key, true}}).*member);
        AppSettings on;
        QVERIFY(!toPersistedJson(on).contains(key));
        on.*member = true;
        QVERIFY(toPersistedJson(on).at(key).get<bool>());
    }
}

void TestRecords::defaultSettings() {
    const QList<SystemPrompt> builtIns{prompt("general-enhancer"), prompt("costar-framework")};
    const AppSettings settings = defaultAppSettings(builtIns);

    QCOMPARE(settings.apiKeys, ApiKeys());
    for (const ProviderId id : keyedProviderIds())
        QCOMPARE(settings.apiKeys.key(id), QString(""));
    QCOMPARE(settings.provider, ProviderId::openai);
    QCOMPARE(settings.model, QString("gpt-4o-mini"));
    QCOMPARE(settings.ollamaBaseUrl, QString("http://localhost:11434"));
    QCOMPARE(settings.vercelGatewayUrl, QString("https://ai-gateway.vercel.sh/v1"));
    QCOMPARE(settings.openrouterGatewayUrl, QString("https://openrouter.ai/api/v1"));
    for (const ProviderId id : allProviderIds())
        QVERIFY(settings.customModels.models(id).isEmpty());
    QCOMPARE(settings.systemPrompts, builtIns);
    QCOMPARE(settings.selectedPromptId, QString("general-enhancer"));
    QCOMPARE(settings.globalHotkey, (GlobalHotkey{true, "CommandOrControl+Shift+Q"}));
    QCOMPARE(QString(generalEnhancerTemplateId), QString("general-enhancer"));

    // Each provider owns its own list; the accessor must not alias them.
    AppSettings changed = settings;
    changed.customModels.models(ProviderId::ollama).append("llama3");
    QCOMPARE(changed.customModels.ollama, QStringList{"llama3"});
    QCOMPARE(QString::fromStdString(toJson(changed.customModels).dump()),
             QStringLiteral(R"({"openai":[],"anthropic":[],"vercel":[],"ollama":["llama3"],)"
                            R"("openrouter":[],"groq":[]})"));
}

void TestRecords::uuidForm() {
    static const QRegularExpression form(
        "^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
    QSet<QString> seen;
    for (int i = 0; i < 500; ++i) {
        const QString id = newUuid();
        QCOMPARE(id.size(), 36);
        QVERIFY2(form.match(id).hasMatch(), qPrintable(id));
        seen.insert(id);
    }
    QCOMPARE(seen.size(), 500);
}

void TestRecords::skillIdForm() {
    static const QRegularExpression form("^skill-1700000000123-([0-9a-z]{6})$");
    QSet<QChar> used;
    QSet<QString> seen;
    for (int i = 0; i < 500; ++i) {
        const QString id = newSkillId(1700000000123);
        const QRegularExpressionMatch match = form.match(id);
        QVERIFY2(match.hasMatch(), qPrintable(id));
        for (const QChar c : match.captured(1))
            used.insert(c);
        seen.insert(id);
    }
    QCOMPARE(seen.size(), 500);
    // 3000 draws over 36 symbols: every digit and letter shows up, so none is excluded.
    QCOMPARE(used.size(), 36);

    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    const qint64 now = nowMs();
    QVERIFY(now >= before && now <= QDateTime::currentMSecsSinceEpoch());
}

void TestRecords::singleVersionChat() {
    HistoryItem item;
    item.id = "chat";
    item.refinedPrompt = "only";
    QCOMPARE(versionCount(item), 1);
    QCOMPARE(versionContent(item, 0), std::optional<QString>("only"));
    QCOMPARE(versionRef(item, 0), std::optional(VersionRef{"chat", VersionType::main}));
    QCOMPARE(versionContent(item, 1), std::nullopt);
    QVERIFY(!removeVersion(item, 0));
    QCOMPARE(indexOfVersionId(item, "chat"), 0);
    QCOMPARE(indexOfVersionId(item, "other"), -1);
}

void TestRecords::deleteMiddleVersion() {
    HistoryItem item = fourVersionChat();
    QCOMPARE(versionCount(item), 4);
    QCOMPARE(indexOfVersionId(item, "r3"), 3);

    QVERIFY(!removeVersion(item, 0));
    QCOMPARE(item, fourVersionChat());

    QVERIFY(removeVersion(item, 2));
    QCOMPARE(versionCount(item), 3);
    // The former v4 moved down to index 2 and is now labelled v3.
    const int index = indexOfVersionId(item, "r3");
    QCOMPARE(index, 2);
    QCOMPARE(versionLabel(index), QString("v3"));
    QCOMPARE(versionContent(item, index), std::optional<QString>("text v4"));
    QCOMPARE(versionRef(item, index), std::optional(VersionRef{"r3", VersionType::revision}));
    QCOMPARE(indexOfVersionId(item, "r2"), -1);
    QCOMPARE(versionContent(item, 1), std::optional<QString>("text v2"));

    QVERIFY(setVersionContent(item, 0, "edited v1"));
    QVERIFY(setVersionContent(item, 2, "edited v3"));
    QCOMPARE(item.refinedPrompt, QString("edited v1"));
    QCOMPARE(item.revisions.at(1).content, QString("edited v3"));
}

void TestRecords::badVersionIndex_data() {
    QTest::addColumn<int>("index");
    QTest::newRow("one past the end") << 4;
    QTest::newRow("far past the end") << INT_MAX;
    QTest::newRow("minus one") << -1;
    QTest::newRow("most negative") << INT_MIN;
}

void TestRecords::badVersionIndex() {
    QFETCH(int, index);
    HistoryItem item = fourVersionChat();

    QCOMPARE(versionContent(item, index), std::nullopt);
    QCOMPARE(versionRef(item, index), std::nullopt);
    QVERIFY(!setVersionContent(item, index, "x"));
    QVERIFY(!removeVersion(item, index));
    QCOMPARE(item, fourVersionChat());
}

void TestRecords::versionLabels_data() {
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("label");
    QTest::newRow("first") << 0 << "v1";
    QTest::newRow("tenth") << 9 << "v10";
    QTest::newRow("largest index") << INT_MAX << "v2147483648";
    QTest::newRow("negative") << -1 << "";
}

void TestRecords::versionLabels() {
    QFETCH(int, index);
    QFETCH(QString, label);
    QCOMPARE(versionLabel(index), label);
}

void TestRecords::selectedTemplate_data() {
    QTest::addColumn<QStringList>("ids");
    QTest::addColumn<QString>("selectedPromptId");
    // "" means no template at all.
    QTest::addColumn<QString>("expected");

    const QStringList ids{"costar-framework", "general-enhancer", "u1"};
    QTest::newRow("id matches") << ids << "u1"
                                << "u1";
    QTest::newRow("no match gives the first") << ids << "deleted"
                                              << "costar-framework";
    QTest::newRow("empty id looks up the first built-in")
        << QStringList{"general-enhancer", "costar-framework", "u1"} << ""
        << "costar-framework";
    QTest::newRow("empty id, first built-in deleted") << QStringList{"general-enhancer", "u1"} << ""
                                                      << "general-enhancer";
    QTest::newRow("empty list") << QStringList() << "u1"
                                << "";
    QTest::newRow("empty list, empty id") << QStringList() << ""
                                          << "";
}

void TestRecords::selectedTemplate() {
    QFETCH(QStringList, ids);
    QFETCH(QString, selectedPromptId);
    QFETCH(QString, expected);

    AppSettings settings;
    for (const QString &id : ids)
        settings.systemPrompts.append(prompt(id));
    settings.selectedPromptId = selectedPromptId;

    const SystemPrompt *selected = selectedSystemPrompt(settings);
    if (expected.isEmpty()) {
        QCOMPARE(selected, nullptr);
        return;
    }
    QVERIFY(selected);
    QCOMPARE(selected->id, expected);
    // It points into the list, so callers can tell which entry it is.
    QVERIFY(selected >= settings.systemPrompts.constData() &&
            selected < settings.systemPrompts.constData() + settings.systemPrompts.size());
}

void TestRecords::effectiveCategory_data() {
    QTest::addColumn<std::optional<QString>>("category");
    QTest::addColumn<bool>("isDefault");
    QTest::addColumn<QString>("expected");

    QTest::newRow("built-in with category") << std::optional<QString>("code") << true << "code";
    QTest::newRow("user template with category")
        << std::optional<QString>("agent") << false << "agent";
    QTest::newRow("built-in without category") << std::optional<QString>() << true << "text";
    QTest::newRow("user template without category") << std::optional<QString>() << false << "user";
    QTest::newRow("empty category counts as none") << std::optional<QString>("") << true << "text";
}

void TestRecords::effectiveCategory() {
    QFETCH(std::optional<QString>, category);
    QFETCH(bool, isDefault);
    QFETCH(QString, expected);

    SystemPrompt record;
    record.isDefault = isDefault;
    record.category = category;
    QCOMPARE(quilltide::effectiveCategory(record), expected);
}

QTEST_GUILESS_MAIN(TestRecords)
#include "tst_records.moc"
