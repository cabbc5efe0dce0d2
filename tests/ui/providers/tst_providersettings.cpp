#include "awaittask.h"
#include "fakehostservices.h"
#include "fakesecretstore.h"
#include "logcapture.h"
#include "loopbackhttpserver.h"
#include "tempdatadir.h"

#include "host/error.h"
#include "host/nextsignal.h"
#include "host/vault/sodiumvaultservice.h"
#include "providers/modelcatalogue.h"
#include "providers/ollamamodellist.h"
#include "providers/providerregistry.h"
#include "refine/appcore.h"
#include "refine/refineworkspace.h"
#include "storage/appstore.h"
#include "storage/keyvault.h"
#include "storage/localstorage.h"
#include "ui/providers/providerresourcespanel.h"
#include "ui/providers/providersettingsdialog.h"
#include "ui/providers/providersetupguide.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <memory>

using namespace quilltide;
using namespace quilltide::test;

namespace {

// Lets a test hold an operation until it says so.
class Gate final : public QObject {
    Q_OBJECT
public:
    bool held = false;
    void release() {
        held = false;
        Q_EMIT released();
    }
Q_SIGNALS:
    void released();
};

// A vault in memory that records the calls reaching it; open() waits while the gate is held.
class MemoryVault final : public VaultService {
public:
    QStringList calls;
    QMap<QByteArray, QByteArray> records;
    bool clientExists = false;
    // What open() fails with; empty lets it succeed.
    QString openFailure;
    Gate gate;

    QCoro::Task<> open(QString, QByteArray) override {
        calls << QStringLiteral("open");
        if (gate.held)
            co_await nextSignal(&gate, &Gate::released);
        if (!openFailure.isEmpty())
            throw Error(openFailure);
    }
    QCoro::Task<> loadClient(QString, QByteArray) override {
        if (!clientExists)
            throw Error(QStringLiteral("no such client"));
        co_return;
    }
    QCoro::Task<> createClient(QString, QByteArray) override {
        clientExists = true;
        co_return;
    }
    QCoro::Task<std::optional<QByteArray>> readRecord(QString, QByteArray,
                                                      QByteArray key) override {
        if (!records.contains(key))
            co_return std::nullopt;
        co_return records.value(key);
    }
    QCoro::Task<> writeRecord(QString, QByteArray, QByteArray key, QByteArray value) override {
        calls << QStringLiteral("write ") + QString::fromUtf8(key);
        records.insert(key, value);
        co_return;
    }
    QCoro::Task<> save(QString) override {
        calls << QStringLiteral("save");
        co_return;
    }
    QCoro::Task<QString> keepUnreadableCopy(QString) override { co_return QString(); }
    QCoro::Task<> reseal(QString, QByteArray, QString) override { co_return; }
    QCoro::Task<QString> setAside(QString) override {
        calls << QStringLiteral("setAside");
        records.clear();
        clientExists = false;
        openFailure.clear();
        co_return QStringLiteral("vault.hold.set-aside-1");
    }
    QCoro::Task<QStringList> keptCopies(QString) override { co_return QStringList(); }
    QCoro::Task<QString> restoreKeptCopy(QString, QString) override { co_return QString(); }
};

// A URL opener that holds every request until released, and fails when told to.
class HeldUrlOpener final : public UrlOpener {
public:
    Gate gate;
    QList<QUrl> opened;
    QString failWith;

    QCoro::Task<> openUrl(QUrl url) override {
        gate.held = true;
        co_await nextSignal(&gate, &Gate::released);
        if (!failWith.isEmpty())
            throw Error(failWith);
        opened.append(url);
    }
};

// Every log line of the test, whatever its level, still passed on to QtTest.
class LogRecorder final {
public:
    LogRecorder() {
        s_lines.clear();
        s_previous = qInstallMessageHandler(&LogRecorder::handle);
    }
    ~LogRecorder() { qInstallMessageHandler(s_previous); }
    static const QStringList &lines() { return s_lines; }
    static bool mentions(const QString &text) {
        for (const QString &line : std::as_const(s_lines))
            if (line.contains(text))
                return true;
        return false;
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &text) {
        s_lines << text;
        if (s_previous)
            s_previous(type, context, text);
    }
    static inline QStringList s_lines;
    static inline QtMessageHandler s_previous = nullptr;
};

// The dialog over the real store and key vault, with the vault service in memory.
struct Setup {
    TempDataDir data;
    FakeHostServices host{data.path()};
    MemoryVault *vault = nullptr;
    FakeSecretStore *keyring = nullptr;
    std::unique_ptr<AppCore> core;
    std::unique_ptr<ProviderSettingsDialog> dialog;

    explicit Setup(bool loadKeys = true, std::unique_ptr<FakeSecretStore> keyring = nullptr) {
        auto owned = std::make_unique<MemoryVault>();
        vault = owned.get();
        host.services().registerVault(std::move(owned));
        if (keyring) {
            this->keyring = keyring.get();
            host.services().registerSecretStore(std::move(keyring));
        }
        core = std::make_unique<AppCore>(&host.services(), data.paths());
        if (loadKeys)
            await(store().loadApiKeysFromSecureStorage());
        dialog = std::make_unique<ProviderSettingsDialog>(store(), &host.services());
    }
    ~Setup() {
        // A request for Ollama's models must end before the HTTP service goes.
        [[maybe_unused]] const bool listed =
            QTest::qWaitFor([this] { return !dialog->ollamaModels()->isLoading(); });
        dialog.reset();
        // A key save started by the dialog must end before the vault goes.
        [[maybe_unused]] const bool settled = QTest::qWaitFor(
            [this] { return vault->calls.count(QStringLiteral("save")) >= expectedSaves; });
    }

    AppStore &store() const { return core->store(); }
    bool open() {
        dialog->show();
        return QTest::qWaitForWindowExposed(dialog.get());
    }
    void type(QLineEdit *field, const QString &text) {
        field->selectAll();
        QTest::keyClicks(field, text);
    }
    void save() {
        ++expectedSaves;
        QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
    }
    QStringList keyWrites() const { return vault->calls.filter(QStringLiteral("write ")); }

    int expectedSaves = 0;
};

// What the buttons say, as read out (their texts double "&" to show it).
QStringList texts(const QList<QPushButton *> &buttons) {
    QStringList result;
    for (const QPushButton *button : buttons)
        result << button->accessibleName();
    return result;
}

QStringList comboTexts(const QComboBox *combo) {
    QStringList result;
    for (int i = 0; i < combo->count(); ++i)
        result << combo->itemText(i);
    return result;
}

bool selected(const QPushButton *tab) {
    return tab->property("selected").toBool();
}

QString variant(const QPushButton *button) {
    return button->property("variant").toString();
}

} // namespace

class TestProviderSettings : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void ollamaListsItsInstalledModels() {
        Setup s;
        LoopbackHttpServer server;
        server.enqueue(ScriptedResponse::split(
            R"({"models":[{"name":"llama3.2:latest"},{"name":"qwen2.5-coder:7b"},)"
            R"({"name":"mine"}]})",
            {}));
        const QString base = server.url().toString().chopped(1);
        s.store().updateSettings([&base](AppSettings &settings) {
            settings.provider = ProviderId::ollama;
            settings.model = QStringLiteral("llama3.2");
            settings.ollamaBaseUrl = base;
            settings.customModels.ollama = {QStringLiteral("mine")};
        });
        QVERIFY(s.open());
        ProviderSettingsDialog &d = *s.dialog;
        QTRY_COMPARE(server.requests().size(), 1);
        QCOMPARE(server.requests().first().target, QByteArray("/api/tags"));
        // Catalogue, installed, custom: each model once.
        QTRY_COMPARE(comboTexts(d.modelPicker()),
                     QStringList({"Llama 3.2", "qwen2.5-coder:7b", "mine (custom)"}));
        QVERIFY(d.refreshModelsButton()->isVisible());
        QCOMPARE(d.refreshModelsButton()->accessibleName(), QString("Refresh installed models"));
        QVERIFY(!d.ollamaNote()->isVisible());

        // An installed model can be chosen and saved like any other.
        d.modelPicker()->setCurrentIndex(1);
        Q_EMIT d.modelPicker()->activated(1);
        QCOMPARE(d.workingCopy().model, QString("qwen2.5-coder:7b"));

        // The server gone: the refresh says so in place of the list, and nothing blocks.
        quint16 closedPort = 0;
        {
            LoopbackHttpServer gone;
            closedPort = gone.port();
        }
        const QString closed = QStringLiteral("http://127.0.0.1:%1").arg(closedPort);
        s.type(d.serverUrlField(), closed);
        QTest::mouseClick(d.refreshModelsButton(), Qt::LeftButton);
        QTRY_VERIFY(d.ollamaNote()->isVisible());
        QCOMPARE(d.ollamaNote()->text(), QString("Ollama is not reachable at %1").arg(closed));
        QCOMPARE(comboTexts(d.modelPicker()), QStringList({"Llama 3.2", "mine (custom)"}));

        // Another provider shows neither.
        QTest::mouseClick(d.tabButton(ProviderGroup::providers), Qt::LeftButton);
        QVERIFY(!d.ollamaNote()->isVisible());
        QVERIFY(!d.refreshModelsButton()->isVisible());
    }

    void init() {
        QTest::failOnWarning(QRegularExpression(
            QStringLiteral("^(?!This plugin does not support propagateSizeHints).*")));
    }

    // Opening follows the stored provider: its tab, its button, its key and key hint.
    void openingSelectsTheStoredProvidersTab() {
        Setup s;
        s.store().updateSettings([](AppSettings &settings) {
            settings.provider = ProviderId::groq;
            settings.model = QStringLiteral("llama-3.1-8b-instant");
            settings.apiKeys.groq = QStringLiteral("gsk_stored");
        });
        QVERIFY(s.open());
        ProviderSettingsDialog &d = *s.dialog;
        QCOMPARE(d.selectedGroup(), ProviderGroup::providers);
        QVERIFY(selected(d.tabButton(ProviderGroup::providers)));
        QVERIFY(!selected(d.tabButton(ProviderGroup::gateway)));
        QVERIFY(!selected(d.tabButton(ProviderGroup::local)));
        QCOMPARE(variant(d.providerButton(ProviderId::groq)), QStringLiteral("primary"));
        QCOMPARE(variant(d.providerButton(ProviderId::openai)), QStringLiteral("outline"));
        QVERIFY(d.providerButton(ProviderId::groq)->isVisible());
        QVERIFY(!d.providerButton(ProviderId::vercel)->isVisible());
        QCOMPARE(d.keyField()->text(), QStringLiteral("gsk_stored"));
        QCOMPARE(d.keyField()->placeholderText(), QStringLiteral("gsk_..."));
        QCOMPARE(d.modelPicker()->currentText(), QStringLiteral("Llama 3.1 8B Instant"));
        QCOMPARE(d.tabButton(ProviderGroup::local)->text(), QStringLiteral("Local"));
        QCOMPARE(d.tabButton(ProviderGroup::gateway)->text(), QStringLiteral("AI Gateway"));
        QCOMPARE(d.tabButton(ProviderGroup::providers)->text(), QStringLiteral("AI Providers"));
    }

    // A tab chooses its first provider and that provider's first model; the gateway's URL
    // field follows the gateway chosen; keys typed for other providers stay in the draft.
    void tabsAndProviderButtons() {
        Setup s;
        QVERIFY(s.open());
        ProviderSettingsDialog &d = *s.dialog;
        s.type(d.keyField(), QStringLiteral("sk-openai-draft"));

        QTest::mouseClick(d.tabButton(ProviderGroup::gateway), Qt::LeftButton);
        QCOMPARE(d.workingCopy().provider, ProviderId::vercel);
        QCOMPARE(d.workingCopy().model, QStringLiteral("google/gemini-2.5-flash-lite"));
        QCOMPARE(d.modelPicker()->currentText(), QStringLiteral("Gemini 2.5 Flash Lite"));
        QVERIFY(d.vercelGatewayField()->isVisible());
        QVERIFY(!d.openrouterGatewayField()->isVisible());
        QCOMPARE(d.vercelGatewayField()->text(), defaultVercelGatewayUrl());
        QCOMPARE(d.vercelGatewayField()->placeholderText(), defaultVercelGatewayUrl());
        QCOMPARE(d.keyField()->placeholderText(), QStringLiteral("API key"));
        QCOMPARE(d.keyField()->text(), QString());

        QTest::keyClicks(d.customModelField(), QStringLiteral("half typed"));
        QTest::mouseClick(d.providerButton(ProviderId::openrouter), Qt::LeftButton);
        QCOMPARE(d.workingCopy().provider, ProviderId::openrouter);
        QCOMPARE(d.workingCopy().model, QStringLiteral("openai/gpt-5-nano"));
        QVERIFY(!d.vercelGatewayField()->isVisible());
        QVERIFY(d.openrouterGatewayField()->isVisible());
        QCOMPARE(d.openrouterGatewayField()->placeholderText(), defaultOpenrouterGatewayUrl());
        QCOMPARE(d.customModelField()->text(), QString());
        QCOMPARE(d.keyField()->placeholderText(), QStringLiteral("sk-or-..."));

        QTest::mouseClick(d.tabButton(ProviderGroup::local), Qt::LeftButton);
        QCOMPARE(d.workingCopy().provider, ProviderId::ollama);
        QCOMPARE(d.workingCopy().model, QStringLiteral("llama3.2"));
        QVERIFY(d.keyField() == nullptr);
        QVERIFY(d.serverUrlField()->isVisible());
        QCOMPARE(d.serverUrlField()->placeholderText(), defaultOllamaBaseUrl());
        s.type(d.serverUrlField(), QStringLiteral("http://gpu-box:11434"));
        QCOMPARE(d.workingCopy().ollamaBaseUrl, QStringLiteral("http://gpu-box:11434"));

        QTest::mouseClick(d.tabButton(ProviderGroup::providers), Qt::LeftButton);
        QCOMPARE(d.workingCopy().provider, ProviderId::openai);
        QCOMPARE(d.keyField()->text(), QStringLiteral("sk-openai-draft"));
        QCOMPARE(d.workingCopy().apiKeys.openai, QStringLiteral("sk-openai-draft"));
        // Nothing reaches the store before Save.
        QCOMPARE(s.store().settings().apiKeys.openai, QString());
        QCOMPARE(s.store().settings().ollamaBaseUrl, defaultOllamaBaseUrl());
    }

    // Keys are masked until the eye is pressed; the choice is shared by both key fields, and
    // every opening starts masked again, whichever way the dialog was closed.
    void keysMaskedUntilShown() {
        Setup s;
        QVERIFY(s.open());
        ProviderSettingsDialog &d = *s.dialog;
        QCOMPARE(d.keyField()->echoMode(), QLineEdit::Password);
        QCOMPARE(d.showKeysAction()->text(), QStringLiteral("Show API key"));
        d.showKeysAction()->trigger();
        QCOMPARE(d.keyField()->echoMode(), QLineEdit::Normal);
        QCOMPARE(d.showKeysAction()->text(), QStringLiteral("Hide API key"));
        QTest::mouseClick(d.tabButton(ProviderGroup::gateway), Qt::LeftButton);
        QCOMPARE(d.keyField()->echoMode(), QLineEdit::Normal);
        d.reject();
        QVERIFY(s.open());
        QVERIFY(!d.showsKeys());
        QCOMPARE(d.keyField()->echoMode(), QLineEdit::Password);
        QCOMPARE(d.showKeysAction()->text(), QStringLiteral("Show API key"));
        QTest::mouseClick(d.tabButton(ProviderGroup::providers), Qt::LeftButton);
        QCOMPARE(d.keyField()->echoMode(), QLineEdit::Password);

        // Shown, then saved: the next opening is masked too.
        d.showKeysAction()->trigger();
        QCOMPARE(d.keyField()->echoMode(), QLineEdit::Normal);
        s.save();
        QVERIFY(!d.isVisible());
        QVERIFY(s.open());
        QCOMPARE(d.keyField()->echoMode(), QLineEdit::Password);
    }

    // The default "gpt-4o-mini" is not an option: the list shows its first entry, Save keeps
    // the model, and only choosing an entry replaces it.
    void modelOutsideTheOptionsIsKept() {
        Setup s;
        QVERIFY(s.open());
        ProviderSettingsDialog &d = *s.dialog;
        QCOMPARE(comboTexts(d.modelPicker()), (QStringList{"GPT-5 Mini", "GPT-5 Nano", "GPT-5.1"}));
        QCOMPARE(d.modelPicker()->currentIndex(), 0);
        QCOMPARE(d.workingCopy().model, QStringLiteral("gpt-4o-mini"));
        s.save();
        QVERIFY(!d.isVisible());
        QCOMPARE(s.store().settings().model, QStringLiteral("gpt-4o-mini"));

        QVERIFY(s.open());
        QTest::keyClicks(d.customModelField(), QStringLiteral("pending"));
        d.modelPicker()->setFocus();
        QTest::keyClick(d.modelPicker(), Qt::Key_Down);
        QCOMPARE(d.workingCopy().model, QStringLiteral("gpt-5-nano-2025-08-07"));
        QCOMPARE(d.customModelField()->text(), QString());
        s.save();
        QCOMPARE(s.store().settings().model, QStringLiteral("gpt-5-nano-2025-08-07"));
    }

    // Adding, duplicates, Enter, the add button's state and the custom list.
    void customModels() {
        Setup s;
        QVERIFY(s.open());
        ProviderSettingsDialog &d = *s.dialog;
        QLineEdit *field = d.customModelField();
        QCOMPARE(field->placeholderText(), QStringLiteral("Custom model ID..."));
        QVERIFY(!d.addCustomModelButton()->isEnabled());
        QTest::keyClicks(field, QStringLiteral("   "));
        QVERIFY(!d.addCustomModelButton()->isEnabled());
        QTest::mouseClick(d.addCustomModelButton(), Qt::LeftButton);
        QCOMPARE(d.listedCustomModels(), QStringList());

        s.type(field, QStringLiteral("  my-model  "));
        QVERIFY(d.addCustomModelButton()->isEnabled());
        QTest::mouseClick(d.addCustomModelButton(), Qt::LeftButton);
        QCOMPARE(d.listedCustomModels(), QStringList{"my-model"});
        QCOMPARE(d.workingCopy().model, QStringLiteral("my-model"));
        QCOMPARE(field->text(), QString());
        QCOMPARE(d.modelPicker()->currentText(), QStringLiteral("my-model (custom)"));
        QTRY_VERIFY(d.removeCustomModelButton(QStringLiteral("my-model"))->isVisible());

        // Enter adds, and neither saves nor closes.
        QTest::keyClicks(field, QStringLiteral("second"));
        QTest::keyClick(field, Qt::Key_Return);
        QVERIFY(d.isVisible());
        QCOMPARE(d.listedCustomModels(), (QStringList{"my-model", "second"}));
        QCOMPARE(d.workingCopy().model, QStringLiteral("second"));
        QCOMPARE(s.store().settings().customModels.openai, QStringList());

        // A duplicate changes nothing, and its text stays in the field.
        QTest::keyClicks(field, QStringLiteral("my-model"));
        QTest::keyClick(field, Qt::Key_Return);
        QCOMPARE(d.listedCustomModels(), (QStringList{"my-model", "second"}));
        QCOMPARE(field->text(), QStringLiteral("my-model"));
        QCOMPARE(d.workingCopy().model, QStringLiteral("second"));
        QCOMPARE(comboTexts(d.modelPicker()).mid(3),
                 (QStringList{"my-model (custom)", "second (custom)"}));

        // Lists belong to their provider.
        QTest::mouseClick(d.providerButton(ProviderId::anthropic), Qt::LeftButton);
        QCOMPARE(d.listedCustomModels(), QStringList());
        QVERIFY(d.removeCustomModelButton(QStringLiteral("my-model")) == nullptr);
        QTest::mouseClick(d.providerButton(ProviderId::openai), Qt::LeftButton);
        QCOMPARE(d.listedCustomModels(), (QStringList{"my-model", "second"}));

        s.save();
        QCOMPARE(s.store().settings().customModels.openai, (QStringList{"my-model", "second"}));
    }

    // Text typed in the custom field but never added becomes the model on Save, trimmed, and
    // does not join the list.
    void typedCustomModelBecomesTheModel() {
        Setup s;
        QVERIFY(s.open());
        ProviderSettingsDialog &d = *s.dialog;
        QTest::keyClicks(d.customModelField(), QStringLiteral(" typed-model "));
        s.save();
        QCOMPARE(s.store().settings().model, QStringLiteral("typed-model"));
        QCOMPARE(s.store().settings().customModels.openai, QStringList());
    }

    // Removing the working custom model falls back to the first catalogue model; removing
    // another one leaves the model alone.
    void removingCustomModels() {
        Setup s;
        s.store().updateSettings([](AppSettings &settings) {
            settings.provider = ProviderId::ollama;
            settings.model = QStringLiteral("qwen2.5");
            settings.customModels.ollama = {QStringLiteral("mistral"), QStringLiteral("qwen2.5")};
        });
        QVERIFY(s.open());
        ProviderSettingsDialog &d = *s.dialog;
        QCOMPARE(d.selectedGroup(), ProviderGroup::local);
        QCOMPARE(d.modelPicker()->currentText(), QStringLiteral("qwen2.5 (custom)"));

        QTest::mouseClick(d.removeCustomModelButton(QStringLiteral("mistral")), Qt::LeftButton);
        QCOMPARE(d.listedCustomModels(), QStringList{"qwen2.5"});
        QCOMPARE(d.workingCopy().model, QStringLiteral("qwen2.5"));

        QTest::mouseClick(d.removeCustomModelButton(QStringLiteral("qwen2.5")), Qt::LeftButton);
        QCOMPARE(d.listedCustomModels(), QStringList());
        QCOMPARE(d.workingCopy().model, QStringLiteral("llama3.2"));
        QCOMPARE(d.modelPicker()->currentText(), QStringLiteral("Llama 3.2"));
        // The store keeps its list until Save.
        QCOMPARE(s.store().settings().customModels.ollama.size(), 2);
        s.save();
        QCOMPARE(s.store().settings().customModels.ollama, QStringList());
        QCOMPARE(s.store().settings().model, QStringLiteral("llama3.2"));
    }

    // Keys of two providers entered before one Save: both are active at once and reach the
    // vault in one save of those two records only; no key text reaches the log.
    void twoKeysOneSave() {
        LogRecorder log;
        Setup s;
        QVERIFY(s.open());
        ProviderSettingsDialog &d = *s.dialog;
        s.type(d.keyField(), QStringLiteral("sk-MARKER-openai"));
        QTest::mouseClick(d.tabButton(ProviderGroup::gateway), Qt::LeftButton);
        s.type(d.keyField(), QStringLiteral("vck-MARKER-vercel"));
        s.vault->calls.clear();
        s.save();

        QVERIFY(!d.isVisible());
        QCOMPARE(s.store().settings().apiKeys.openai, QStringLiteral("sk-MARKER-openai"));
        QCOMPARE(s.store().settings().apiKeys.vercel, QStringLiteral("vck-MARKER-vercel"));
        QCOMPARE(s.store().settings().provider, ProviderId::vercel);
        QCOMPARE(s.store().getActiveApiKey(), QStringLiteral("vck-MARKER-vercel"));
        QTRY_COMPARE(s.vault->calls.count(QStringLiteral("save")), 1);
        QCOMPARE(s.keyWrites(), (QStringList{QStringLiteral("write api_key_openai"),
                                             QStringLiteral("write api_key_vercel")}));
        QCOMPARE(s.vault->calls.last(), QStringLiteral("save"));
        QCOMPARE(s.vault->records.value("api_key_openai"), QByteArray("sk-MARKER-openai"));
        QCOMPARE(s.vault->records.value("api_key_vercel"), QByteArray("vck-MARKER-vercel"));
        QCOMPARE(s.vault->records.value("api_key_groq"), QByteArray());
        QVERIFY(!LogRecorder::lines().isEmpty());
        QVERIFY(!LogRecorder::mentions(QStringLiteral("MARKER")));
    }

    // Cancel (or Escape) discards the draft; the next opening shows the stored values again
    // but keeps the custom-model text typed before.
    void cancelDiscardsTheDraft() {
        Setup s;
        s.store().updateSettings([](AppSettings &settings) {
            settings.provider = ProviderId::anthropic;
            settings.model = QStringLiteral("claude-sonnet-4-5");
            settings.apiKeys.anthropic = QStringLiteral("sk-ant-stored");
        });
        const AppSettings before = s.store().settings();
        QVERIFY(s.open());
        ProviderSettingsDialog &d = *s.dialog;
        s.type(d.keyField(), QStringLiteral("sk-ant-changed"));
        QTest::keyClicks(d.customModelField(), QStringLiteral("draft-model"));
        QTest::mouseClick(d.tabButton(ProviderGroup::gateway), Qt::LeftButton);
        QTest::keyClicks(d.customModelField(), QStringLiteral("gateway-draft"));
        QTest::mouseClick(d.cancelButton(), Qt::LeftButton);
        QVERIFY(!d.isVisible());
        QCOMPARE(s.store().settings(), before);

        QVERIFY(s.open());
        QCOMPARE(d.selectedGroup(), ProviderGroup::providers);
        QCOMPARE(d.workingCopy().provider, ProviderId::anthropic);
        QCOMPARE(d.workingCopy().model, QStringLiteral("claude-sonnet-4-5"));
        QCOMPARE(d.keyField()->text(), QStringLiteral("sk-ant-stored"));
        QCOMPARE(d.modelPicker()->currentText(), QStringLiteral("Claude Sonnet 4.5"));
        QCOMPARE(d.customModelField()->text(), QStringLiteral("gateway-draft"));

        QTest::mouseClick(d.tabButton(ProviderGroup::local), Qt::LeftButton);
        QTest::keyClick(&d, Qt::Key_Escape);
        QVERIFY(!d.isVisible());
        QCOMPARE(s.store().settings(), before);
        QCOMPARE(s.vault->calls.count(QStringLiteral("save")), 0);
    }

    // Keys still loading: the note shows, the dialog starts the load, and the load's end
    // replaces what was typed meanwhile.
    void keysStillLoading() {
        Setup s(false);
        s.vault->clientExists = true;
        s.vault->records.insert("api_key_openai", "sk-from-vault");
        s.vault->gate.held = true;
        QVERIFY(s.open());
        ProviderSettingsDialog &d = *s.dialog;
        QVERIFY(d.loadingNote()->isVisible());
        QCOMPARE(d.loadingNote()->text(), QStringLiteral("(Loading API keys...)"));
        QTRY_COMPARE(s.vault->calls.count(QStringLiteral("open")), 1);
        s.type(d.keyField(), QStringLiteral("typed-early"));
        QTest::keyClicks(d.customModelField(), QStringLiteral("kept"));

        s.vault->gate.release();
        QTRY_VERIFY(s.store().state().apiKeysLoaded);
        QVERIFY(!d.loadingNote()->isVisible());
        QCOMPARE(d.keyField()->text(), QStringLiteral("sk-from-vault"));
        QCOMPARE(d.workingCopy().apiKeys.openai, QStringLiteral("sk-from-vault"));
        QCOMPARE(d.customModelField()->text(), QStringLiteral("kept"));

        // Loaded: opening again starts no second load.
        d.reject();
        QVERIFY(s.open());
        QCOMPARE(s.vault->calls.count(QStringLiteral("open")), 1);
        QVERIFY(!d.loadingNote()->isVisible());
    }

    // Save waits for the keys: pressed while the vault still opens, it would write "" over
    // every stored key.
    void saveWaitsForTheKeys() {
        Setup s(false);
        s.vault->clientExists = true;
        s.vault->records.insert("api_key_openai", "sk-stored-openai");
        s.vault->records.insert("api_key_groq", "gsk-stored-groq");
        s.vault->gate.held = true;
        QVERIFY(s.open());
        ProviderSettingsDialog &d = *s.dialog;
        QVERIFY(!d.saveButton()->isEnabled());
        QVERIFY(d.loadingNote()->isVisible());
        QTest::mouseClick(d.saveButton(), Qt::LeftButton);
        QVERIFY(d.isVisible());
        QVERIFY(s.keyWrites().isEmpty());

        s.vault->gate.release();
        QTRY_VERIFY(d.saveButton()->isEnabled());
        QVERIFY(!d.loadingNote()->isVisible());
        // Nothing changed: nothing is written, and the stored keys stay.
        QTest::mouseClick(d.saveButton(), Qt::LeftButton);
        QVERIFY(!d.isVisible());
        QVERIFY(s.keyWrites().isEmpty());
        QCOMPARE(s.vault->records.value("api_key_openai"), QByteArray("sk-stored-openai"));
        QCOMPARE(s.vault->records.value("api_key_groq"), QByteArray("gsk-stored-groq"));
    }

    // Another process (`quilltide keys set`) saves a key while the window runs: the window's
    // later saves of other keys keep it, also once an earlier save has read it back.
    void keyFromAnotherProcessSurvivesTheWindowsSaves() {
        TempDataDir data;
        const VaultKeyDerivation::Limits fast{1, 8};
        FakeHostServices host(data.path());
        host.services().registerVault(
            std::make_unique<SodiumVaultService>(data.paths().saltFile(), fast));
        AppCore core(&host.services(), data.paths());
        await(core.store().loadApiKeysFromSecureStorage());
        ProviderSettingsDialog dialog(core.store(), &host.services());

        {
            FakeHostServices other(data.path());
            other.services().registerVault(
                std::make_unique<SodiumVaultService>(data.paths().saltFile(), fast));
            KeyVault vault(other.services(), data.paths());
            ApiKeys keys = await(vault.getAllApiKeys());
            keys.anthropic = QStringLiteral("sk-ant-from-the-command-line");
            await(vault.saveApiKeys(keys, {ProviderId::anthropic}));
        }

        const auto saveKey = [&](ProviderId provider, const QString &key) {
            dialog.show();
            QVERIFY(QTest::qWaitForWindowExposed(&dialog));
            QTest::mouseClick(dialog.providerButton(provider), Qt::LeftButton);
            dialog.keyField()->selectAll();
            QTest::keyClicks(dialog.keyField(), key);
            QTest::mouseClick(dialog.saveButton(), Qt::LeftButton);
            QTRY_VERIFY(!dialog.isVisible());
        };
        LogCapture log;
        saveKey(ProviderId::openai, QStringLiteral("sk-window-openai"));
        QTRY_VERIFY_WITH_TIMEOUT(log.all().contains(QStringLiteral("All API keys saved")), 20000);
        log.clear();
        saveKey(ProviderId::groq, QStringLiteral("gsk-window-groq"));
        QTRY_VERIFY_WITH_TIMEOUT(log.all().contains(QStringLiteral("All API keys saved")), 20000);

        FakeHostServices later(data.path());
        later.services().registerVault(
            std::make_unique<SodiumVaultService>(data.paths().saltFile(), fast));
        KeyVault reread(later.services(), data.paths());
        const ApiKeys onDisk = await(reread.getAllApiKeys());
        QCOMPARE(onDisk.anthropic, QStringLiteral("sk-ant-from-the-command-line"));
        QCOMPARE(onDisk.openai, QStringLiteral("sk-window-openai"));
        QCOMPARE(onDisk.groq, QStringLiteral("gsk-window-groq"));
    }

    // A keyring that gives no secret leaves the vault locked: the dialog says so and offers
    // the way out, which sets the old file aside and leaves an empty, usable vault.
    void lockedVaultOffersANewVault() {
        auto refusing = std::make_unique<FakeSecretStore>();
        refusing->refuseRead = true;
        Setup s(false, std::move(refusing));
        // A vault sealed with a secret the keyring keeps to itself.
        QFile file(s.data.paths().vaultFile());
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("sealed") == 6);
        file.close();
        s.vault->openFailure = QStringLiteral("BadFileKey: the key does not open the vault");
        QSignalSpy locked(&s.store(), &AppStore::vaultLocked);
        for (const char *line : {"refused the vault's secret", "gave no secret that opens",
                                 "Failed to initialize:", "Failed to get all API keys:"})
            QTest::ignoreMessage(
                QtWarningMsg,
                QRegularExpression(QStringLiteral("^\\[Vault\\] .*") + QString::fromLatin1(line)));
        await(s.store().loadApiKeysFromSecureStorage());
        QCOMPARE(locked.count(), 1);
        QCOMPARE(locked.first().first().toString(),
                 QStringLiteral("the key vault is locked: the desktop keyring did not give its "
                                "secret"));
        // Only the built-in pass phrase was tried; nothing was written.
        QCOMPARE(s.vault->calls, QStringList{QStringLiteral("open")});

        QVERIFY(s.open());
        ProviderSettingsDialog &d = *s.dialog;
        QVERIFY(d.vaultNote()->isVisible());
        QVERIFY(d.vaultNoteText()->text().startsWith(locked.first().first().toString()));
        QPushButton *start = d.startNewVaultButton();
        QVERIFY(start->isVisible());
        QCOMPARE(start->text(), QStringLiteral("Start a new vault"));
        QCOMPARE(start->accessibleName(), QStringLiteral("Start a new vault"));

        s.keyring->refuseRead = false;
        s.vault->calls.clear();
        QTest::mouseClick(start, Qt::LeftButton);
        QTRY_VERIFY(!s.store().isVaultLocked());
        QTRY_COMPARE(d.vaultNoteText()->text(),
                     QStringLiteral("A new, empty vault was started; the old one was kept as "
                                    "vault.hold.set-aside-1."));
        QVERIFY(!start->isVisible());
        QCOMPARE(s.vault->calls, (QStringList{QStringLiteral("setAside"), QStringLiteral("open"),
                                              QStringLiteral("save")}));
        QCOMPARE(s.keyring->secrets.size(), 1);

        // Keys saved now reach the new vault.
        s.type(d.keyField(), QStringLiteral("sk-after-the-new-vault"));
        s.save();
        QTRY_COMPARE(s.vault->records.value("api_key_openai"),
                     QByteArray("sk-after-the-new-vault"));
    }

    void unlockedVaultShowsNoVaultNote() {
        Setup s;
        QVERIFY(s.open());
        QVERIFY(!s.dialog->vaultNote()->isVisible());
    }

    // While open, a change of the stored provider, model or keys resets the draft; other
    // settings leave it alone.
    void storeChangesWhileOpen() {
        Setup s;
        QVERIFY(s.open());
        ProviderSettingsDialog &d = *s.dialog;
        s.type(d.keyField(), QStringLiteral("draft"));
        s.store().updateSettings(
            [](AppSettings &settings) { settings.ollamaBaseUrl = QStringLiteral("http://x"); });
        QCOMPARE(d.workingCopy().apiKeys.openai, QStringLiteral("draft"));

        s.store().updateSettings([](AppSettings &settings) {
            settings.provider = ProviderId::openrouter;
            settings.model = QStringLiteral("openai/gpt-5-nano");
        });
        QCOMPARE(d.selectedGroup(), ProviderGroup::gateway);
        QCOMPARE(d.workingCopy().provider, ProviderId::openrouter);
        QCOMPARE(d.workingCopy().apiKeys.openai, QString());
        QCOMPARE(d.workingCopy().ollamaBaseUrl, QStringLiteral("http://x"));
        QVERIFY(d.openrouterGatewayField()->isVisible());
    }

    // The panel's title rule and its groups, links and note.
    void resourcesPanelContents_data() {
        QTest::addColumn<ProviderId>("provider");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QStringList>("headings");
        QTest::addColumn<QStringList>("links");
        QTest::newRow("openrouter")
            << ProviderId::openrouter << "Openrouter Resources"
            << QStringList{"Models & Pricing", "Dashboard & Keys", "Documentation", "Pricing"}
            << QStringList{"Models", "API Keys", "Documentation", "Pricing"};
        QTest::newRow("openai") << ProviderId::openai << "Openai Resources"
                                << QStringList{"Models & Pricing", "Dashboard & Keys",
                                               "Documentation", "Pricing"}
                                << QStringList{"Models & Pricing", "API Keys", "Documentation",
                                               "Pricing"};
        QTest::newRow("ollama") << ProviderId::ollama << "Ollama Resources"
                                << QStringList{"Models & Pricing", "Documentation"}
                                << QStringList{"Model Library", "Documentation", "GitHub"};
        QTest::newRow("vercel") << ProviderId::vercel << "Vercel Resources"
                                << QStringList{"Documentation"}
                                << QStringList{"AI SDK", "Documentation", "GitHub"};
    }
    void resourcesPanelContents() {
        QFETCH(ProviderId, provider);
        QFETCH(QString, title);
        QFETCH(QStringList, headings);
        QFETCH(QStringList, links);
        Setup s;
        s.store().updateSettings([provider](AppSettings &settings) {
            settings.provider = provider;
            settings.model = firstModel(provider);
        });
        QVERIFY(s.open());
        ProviderSettingsDialog &d = *s.dialog;
        ProviderResourcesPanel &panel = *d.resourcesPanel();
        QVERIFY(!panel.isOpen());
        QTest::mouseClick(d.resourcesButton(providerGroup(provider)), Qt::LeftButton);
        QVERIFY(panel.isOpen());
        QVERIFY(panel.isVisible());
        QCOMPARE(panel.title(), title);
        QCOMPARE(panel.headings(), headings);
        QCOMPARE(texts(panel.linkButtons()), links);
        for (const QPushButton *button : panel.linkButtons())
            QCOMPARE(button->text(), QString(button->accessibleName()).replace(u'&', "&&"));
        QCOMPARE(panel.noteText(),
                 QStringLiteral("\U0001F4A1 Links open in your default browser. Keep API keys "
                                "secure."));
        // It slides in to the dialog's right edge, over the dialog, and follows its height (an
        // Ollama note that arrives meanwhile can change it).
        QTRY_COMPARE(panel.geometry().right(), d.rect().right());
        QTRY_COMPARE(panel.geometry().height(), d.height());

        QTest::mouseClick(panel.linkButtons().first(), Qt::LeftButton);
        QCOMPARE(s.host.urlOpener().opened,
                 QList<QUrl>{QUrl(providerResourceLinks(provider).first().url)});
        QVERIFY(panel.linkButtons().first()->isEnabled());

        QTest::mouseClick(panel.closeButton(), Qt::LeftButton);
        QVERIFY(!panel.isOpen());
        QTRY_VERIFY(!panel.isVisible());
        QVERIFY(d.isVisible());
    }

    // Escape closes the panel first, the dialog only after it.
    void escapeClosesThePanelFirst() {
        Setup s;
        QVERIFY(s.open());
        ProviderSettingsDialog &d = *s.dialog;
        QTest::mouseClick(d.resourcesButton(ProviderGroup::providers), Qt::LeftButton);
        QVERIFY(d.resourcesPanel()->isOpen());
        QTest::keyClick(&d, Qt::Key_Escape);
        QVERIFY(!d.resourcesPanel()->isOpen());
        QVERIFY(d.isVisible());
        QTest::keyClick(&d, Qt::Key_Escape);
        QVERIFY(!d.isVisible());
    }

    // While one link opens every link is disabled; a failure is logged and re-enables them.
    void linksDisabledWhileOneOpens() {
        HostServices host;
        auto owned = std::make_unique<HeldUrlOpener>();
        HeldUrlOpener &opener = *owned;
        host.registerUrlOpener(std::move(owned));
        QWidget window;
        window.resize(700, 500);
        ProviderResourcesPanel panel(&host, &window);
        window.show();
        panel.showFor(ProviderId::groq);
        const QList<QPushButton *> buttons = panel.linkButtons();
        QCOMPARE(buttons.size(), 4);

        QTest::mouseClick(buttons.at(1), Qt::LeftButton);
        QCOMPARE(panel.openingLinkId(), QStringLiteral("groq-keys"));
        for (QPushButton *button : buttons)
            QVERIFY(!button->isEnabled());
        opener.gate.release();
        QTRY_VERIFY(buttons.at(0)->isEnabled());
        QCOMPARE(opener.opened, QList<QUrl>{QUrl(providerResourceLinks(ProviderId::groq)[1].url)});
        QCOMPARE(panel.openingLinkId(), QString());

        opener.failWith = QStringLiteral("no browser");
        QTest::mouseClick(buttons.at(2), Qt::LeftButton);
        QVERIFY(!buttons.at(3)->isEnabled());
        QTest::ignoreMessage(QtCriticalMsg, "Failed to open link: no browser");
        opener.gate.release();
        QTRY_VERIFY(buttons.at(3)->isEnabled());
        for (QPushButton *button : buttons)
            QVERIFY(button->isEnabled());
    }

    // The guide's rule for a usable provider, and a gateway with a key but no address: the
    // editors show, yet refining does not start.
    void providerUsable_data() {
        QTest::addColumn<ProviderId>("provider");
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("usable");
        QTest::newRow("openai without key") << ProviderId::openai << "" << false;
        QTest::newRow("openai with key") << ProviderId::openai << "sk-1" << true;
        QTest::newRow("ollama never needs one") << ProviderId::ollama << "" << true;
        QTest::newRow("vercel without key") << ProviderId::vercel << "" << false;
        QTest::newRow("groq with key") << ProviderId::groq << "gsk_1" << true;
    }
    void providerUsable() {
        QFETCH(ProviderId, provider);
        QFETCH(QString, key);
        QFETCH(bool, usable);
        AppSettings settings;
        settings.provider = provider;
        settings.apiKeys.setKey(provider, key);
        QCOMPARE(ProviderSetupGuide::providerUsable(settings), usable);
        // A key of another provider does not help.
        AppSettings other;
        other.provider = provider;
        other.apiKeys.setKey(provider == ProviderId::groq ? ProviderId::openai : ProviderId::groq,
                             QStringLiteral("k"));
        QCOMPARE(ProviderSetupGuide::providerUsable(other), provider == ProviderId::ollama);
    }
    void vercelWithKeyAndNoGatewayRefinesNothing() {
        TempDataDir data;
        LocalStorage storage(data.paths().localStorageFile());
        AppStore store(storage, {}, nullptr, nullptr);
        store.updateSettings([](AppSettings &settings) {
            settings.provider = ProviderId::vercel;
            settings.model = firstModel(ProviderId::vercel);
            settings.apiKeys.vercel = QStringLiteral("vck-1");
            settings.vercelGatewayUrl = QString();
        });
        QVERIFY(ProviderSetupGuide::providerUsable(store.settings()));
        RefineWorkspace workspace(store, nullptr, nullptr, nullptr);
        workspace.setInputText(QStringLiteral("a prompt"));
        QVERIFY(!workspace.isReady(RefineWorkspace::Action::Refine));
        await(workspace.refine());
        QVERIFY(!workspace.isRefining());
        QCOMPARE(workspace.resultText(), QString());
        QCOMPARE(store.state().history.size(), 0);
    }

    // The guide's texts, its links through the host's URL opener, and its button.
    void setupGuide() {
        TempDataDir data;
        FakeHostServices host(data.path());
        ProviderSetupGuide guide(&host.services());
        guide.resize(800, 600);
        guide.show();
        QVERIFY(QTest::qWaitForWindowExposed(&guide));
        QCOMPARE(guide.heading(), QStringLiteral("AI Provider Configuration Required"));
        const QList<QLabel *> labels = guide.findChildren<QLabel *>();
        const auto shows = [&labels](const QString &text) {
            return std::any_of(labels.begin(), labels.end(),
                               [&text](const QLabel *label) { return label->text() == text; });
        };
        QVERIFY(shows(QStringLiteral("Get started with a free API key to begin refining prompts")));
        QVERIFY(shows(QStringLiteral("Simply follow the steps below")));
        QCOMPARE(guide.stepTitles(),
                 (QStringList{"Grab a Free API Key from Vercel AI Gateway",
                              "Add a Credit Card to Unlock Free Credits",
                              "Login and Create Your Key", "Add the Key to Quilltide"}));
        QCOMPARE(guide.stepTexts(),
                 (QStringList{
                     "Vercel AI Gateway provides $5/month in free credits to get you started",
                     "You won't be charged! AI Gateway requires a valid credit card on file to "
                     "service requests and avoid unwanted abuse of free API keys. This is just a "
                     "verification step to unlock your free credits.",
                     "After logging in, click \"Create Key\" and copy your API key",
                     "Click the button below, go to AI Gateway tab, and paste your key under "
                     "Vercel AI API Key"}));
        QCOMPARE(texts(guide.linkButtons()), (QStringList{"Get API Key", "AI Gateway Homepage",
                                                          "Add Credit Card", "Free Tier Details"}));
        QCOMPARE(guide.configureButton()->accessibleName(),
                 QStringLiteral("Configure AI Provider & Models"));

        for (QPushButton *button : guide.linkButtons())
            QTest::mouseClick(button, Qt::LeftButton);
        QList<QUrl> expected;
        for (const ProviderSetupGuide::GuideLink &link : ProviderSetupGuide::links()) {
            QCOMPARE(link.url.scheme(), QStringLiteral("https"));
            QVERIFY(link.url.host() == QStringLiteral("vercel.com"));
            expected << link.url;
        }
        QCOMPARE(host.urlOpener().opened, expected);

        QSignalSpy configure(&guide, &ProviderSetupGuide::configureRequested);
        QTest::mouseClick(guide.configureButton(), Qt::LeftButton);
        QCOMPARE(configure.size(), 1);
    }

    // A guide made in a theme looks as one restyled to it; a change of theme still restyles.
    void setupGuideStyledAtConstruction() {
        TempDataDir data;
        FakeHostServices host(data.path());
        ProviderSetupGuide restyled(&host.services());
        restyled.setPalette(ThemePalette::light());
        ProviderSetupGuide built(&host.services(), nullptr, ThemePalette::light());
        QCOMPARE(built.styleSheet(), restyled.styleSheet());
        const QString light = built.styleSheet();
        built.setPalette(ThemePalette::dark());
        QVERIFY(built.styleSheet() != light);
        built.setPalette(ThemePalette::light());
        QCOMPARE(built.styleSheet(), light);
    }

    // Whole process: keys saved in the dialog come back from the vault after a restart, and
    // the settings file never holds them.
    void keysSurviveARestartOnlyInTheVault() {
        LogRecorder log;
        TempDataDir data;
        const VaultKeyDerivation::Limits fast{1, 8};
        {
            FakeHostServices host(data.path());
            host.services().registerVault(
                std::make_unique<SodiumVaultService>(data.paths().saltFile(), fast));
            AppCore core(&host.services(), data.paths());
            await(core.store().loadApiKeysFromSecureStorage());
            ProviderSettingsDialog dialog(core.store(), &host.services());
            dialog.show();
            QVERIFY(QTest::qWaitForWindowExposed(&dialog));
            QLineEdit *key = dialog.keyField();
            QTest::keyClicks(key, QStringLiteral("sk-RESTART-openai"));
            QTest::mouseClick(dialog.providerButton(ProviderId::groq), Qt::LeftButton);
            QTest::keyClicks(dialog.keyField(), QStringLiteral("gsk_RESTART_groq"));
            QTest::mouseClick(dialog.saveButton(), Qt::LeftButton);
            QTRY_VERIFY_WITH_TIMEOUT(
                LogRecorder::mentions(QStringLiteral("All API keys saved successfully")), 20000);
            core.store().persistNow();
        }
        QVERIFY(QFileInfo::exists(data.paths().vaultFile()));
        QFile settingsFile(data.paths().localStorageFile());
        QVERIFY(settingsFile.open(QIODevice::ReadOnly));
        const QByteArray stored = settingsFile.readAll();
        QVERIFY(stored.contains("quilltide-storage"));
        QVERIFY(stored.contains("groq"));
        QVERIFY(!stored.contains("RESTART"));

        FakeHostServices host(data.path());
        host.services().registerVault(
            std::make_unique<SodiumVaultService>(data.paths().saltFile(), fast));
        AppCore core(&host.services(), data.paths());
        QCOMPARE(core.store().settings().provider, ProviderId::groq);
        QCOMPARE(core.store().settings().apiKeys.groq, QString());
        await(core.store().loadApiKeysFromSecureStorage());
        QCOMPARE(core.store().settings().apiKeys.openai, QStringLiteral("sk-RESTART-openai"));
        QCOMPARE(core.store().settings().apiKeys.groq, QStringLiteral("gsk_RESTART_groq"));
        QCOMPARE(core.store().getActiveApiKey(), QStringLiteral("gsk_RESTART_groq"));
        QVERIFY(!LogRecorder::mentions(QStringLiteral("RESTART")));
    }
};

QTEST_MAIN(TestProviderSettings)
#include "tst_providersettings.moc"
