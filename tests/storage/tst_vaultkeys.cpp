#include "awaittask.h"
#include "fakehostservices.h"
#include "fakeshellservice.h"
#include "logcapture.h"
#include "tempdatadir.h"

#include "host/error.h"
#include "host/logging.h"
#include "host/nextsignal.h"
#include "host/permissions/filesystemscope.h"
#include "host/permissions/shellscope.h"
#include "host/system/localfilesystemservice.h"
#include "host/system/processshellservice.h"
#include "host/vault/sodiumvaultservice.h"
#include "storage/keyvault.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QSet>
#include <QTest>

#include <qcoro/qcorotask.h>

using namespace quilltide;
using namespace quilltide::test;

namespace {

const QByteArray kPassPhrase = QByteArrayLiteral("amber-willow-sparrows");
const VaultKeyDerivation::Limits kFast{1, 8};

// Holds every open() until released, so tests can line callers up behind one opening.
class Gate final : public QObject {
    Q_OBJECT

public:
    bool held = false;
    void release() {
        held = false;
        emit released();
    }

signals:
    void released();
};

// A vault in memory that records its calls and fails where a test tells it to.
class FakeVaultService final : public VaultService {
public:
    QStringList calls;
    // Consumed one per open(); an empty text or an empty list lets the open succeed.
    QStringList openFailures;
    QString saveFailure;
    QSet<QByteArray> unreadable;
    QMap<QByteArray, QByteArray> records;
    bool clientExists = false;
    Gate gate;

    // Every caller must name the vault it opened, whatever copy of the handle it holds.
    static void checkPath(const QString &path,
                          const QByteArray &client = QByteArrayLiteral("quilltide-client")) {
        if (QFileInfo(path).fileName() != QLatin1StringView("vault.hold") ||
            client != "quilltide-client")
            throw Error(QStringLiteral("wrong vault or client: '%1'").arg(path));
    }

    QCoro::Task<> open(QString path, QByteArray passPhrase) override {
        Q_UNUSED(passPhrase);
        calls << QStringLiteral("open ") + QFileInfo(path).fileName();
        if (gate.held)
            co_await nextSignal(&gate, &Gate::released);
        const QString failure = openFailures.isEmpty() ? QString() : openFailures.takeFirst();
        if (!failure.isEmpty())
            throw Error(failure);
    }
    QCoro::Task<> loadClient(QString path, QByteArray client) override {
        checkPath(path);
        calls << QStringLiteral("loadClient ") + QString::fromUtf8(client);
        if (!clientExists)
            throw Error(QStringLiteral("no such client"));
        co_return;
    }
    QCoro::Task<> createClient(QString path, QByteArray client) override {
        checkPath(path);
        calls << QStringLiteral("createClient ") + QString::fromUtf8(client);
        clientExists = true;
        co_return;
    }
    QCoro::Task<std::optional<QByteArray>> readRecord(QString path, QByteArray client,
                                                      QByteArray key) override {
        checkPath(path, client);
        calls << QStringLiteral("read ") + QString::fromUtf8(key);
        if (unreadable.contains(key))
            throw Error(QStringLiteral("record unreadable"));
        if (!records.contains(key))
            co_return std::nullopt;
        co_return records.value(key);
    }
    QCoro::Task<> writeRecord(QString path, QByteArray client, QByteArray key,
                              QByteArray value) override {
        checkPath(path, client);
        calls << QStringLiteral("write ") + QString::fromUtf8(key);
        records.insert(key, value);
        co_return;
    }
    QCoro::Task<> save(QString path) override {
        checkPath(path);
        calls << QStringLiteral("save");
        if (!saveFailure.isEmpty())
            throw Error(saveFailure);
        co_return;
    }
    QCoro::Task<QString> keepUnreadableCopy(QString path) override {
        checkPath(path);
        calls << QStringLiteral("keep");
        co_return QString();
    }
    QCoro::Task<> reseal(QString path, QByteArray, QString) override {
        checkPath(path);
        calls << QStringLiteral("reseal");
        co_return;
    }
    QCoro::Task<QString> setAside(QString path) override {
        checkPath(path);
        calls << QStringLiteral("setAside");
        co_return QString();
    }
    QCoro::Task<QStringList> keptCopies(QString path) override {
        checkPath(path);
        co_return QStringList();
    }
    QCoro::Task<QString> restoreKeptCopy(QString path, QString) override {
        checkPath(path);
        calls << QStringLiteral("restore");
        co_return QString();
    }
};

ApiKeys sampleKeys() {
    ApiKeys keys;
    keys.openai = QStringLiteral("sk-MARKER-openai-1a2b3c");
    keys.anthropic = QStringLiteral("sk-ant-MARKER-ünïcødé-4d5e");
    keys.vercel = QString();
    keys.openrouter = QStringLiteral("sk-or-MARKER-7f8g");
    keys.groq = QStringLiteral("gsk_MARKER_9h0i");
    return keys;
}

QByteArray readFile(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString &path, const QByteArray &bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QStringList tagged(const QStringList &texts) {
    QStringList lines;
    for (const QString &text : texts)
        lines << QStringLiteral("[Vault] ") + text;
    return lines;
}

// The real vault service on a data folder, with the real file system and a recording shell.
struct RealVault {
    explicit RealVault(const TempDataDir &data, VaultKeyDerivation::Limits limits = kFast,
                       QByteArray passPhrase = kPassPhrase)
        : host(data.path()) {
        host.services().registerVault(
            std::make_unique<SodiumVaultService>(data.paths().saltFile(), limits));
        vault = std::make_unique<KeyVault>(host.services(), data.paths(), std::move(passPhrase));
    }

    FakeHostServices host;
    std::unique_ptr<KeyVault> vault;
};

// Logic tests: a fake vault behind the real file system and a recording shell.
struct FakeVault {
    explicit FakeVault(const TempDataDir &data)
        : host(data.path()) {
        auto owned = std::make_unique<FakeVaultService>();
        service = owned.get();
        host.services().registerVault(std::move(owned));
        vault = std::make_unique<KeyVault>(host.services(), data.paths(), kPassPhrase);
    }

    FakeHostServices host;
    FakeVaultService *service = nullptr;
    std::unique_ptr<KeyVault> vault;
};

void saveSample(const TempDataDir &data, QByteArray passPhrase = kPassPhrase) {
    RealVault writer(data, kFast, std::move(passPhrase));
    await(writer.vault->saveAllApiKeys(sampleKeys()));
}

} // namespace

class TestVaultKeys final : public QObject {
    Q_OBJECT

private slots:
    void firstStartOpensEmptyAndWritesNothing() {
        TempDataDir data;
        LogCapture log;
        RealVault real(data, VaultKeyDerivation::standard());
        QCOMPARE(await(real.vault->getAllApiKeys()), ApiKeys{});
        QVERIFY(!QFileInfo::exists(data.paths().vaultFile()));
        QVERIFY(QFileInfo::exists(data.paths().saltFile()));
        const QString vaultPath = data.paths().vaultFile();
        QCOMPARE(log.lines(), tagged({QStringLiteral("App data directory: ") + data.path(),
                                      QStringLiteral("Vault path: ") + vaultPath,
                                      QStringLiteral("Initializing vault at: ") + vaultPath,
                                      QStringLiteral("Vault loaded successfully"),
                                      QStringLiteral("Creating new client")}));
    }

    void keysRoundTripWithoutReachingFilesOrLog() {
        TempDataDir data;
        Logging::install();
        QVERIFY(Logging::openLogFile(data.paths().logFile()));
        {
            LogCapture log;
            RealVault real(data, VaultKeyDerivation::standard());
            await(real.vault->saveAllApiKeys(sampleKeys()));
            QCOMPARE(log.lines().mid(6),
                     tagged({QStringLiteral("Inserted key for provider: openai"),
                             QStringLiteral("Inserted key for provider: anthropic"),
                             QStringLiteral("Inserted key for provider: vercel"),
                             QStringLiteral("Inserted key for provider: openrouter"),
                             QStringLiteral("Inserted key for provider: groq"),
                             QStringLiteral("All API keys saved successfully")}));
            QCOMPARE(log.lines().first(), QStringLiteral("[Vault] Saving all API keys"));
            // The same run reads what it saved from the open vault.
            QCOMPARE(await(real.vault->getAllApiKeys()), sampleKeys());

            ApiKeys cleared = sampleKeys();
            cleared.groq.clear();
            await(real.vault->saveAllApiKeys(cleared));
            QVERIFY(!log.all().contains(QLatin1StringView("MARKER")));
        }
        Logging::closeLogFile();
        qInstallMessageHandler(nullptr);

        RealVault restarted(data);
        ApiKeys expected = sampleKeys();
        expected.groq.clear();
        QCOMPARE(await(restarted.vault->getAllApiKeys()), expected);

        const QFile::Permissions ownerOnly = QFile::ReadOwner | QFile::WriteOwner;
        for (const QString &path : {data.paths().vaultFile(), data.paths().saltFile()}) {
            QCOMPARE(QFileInfo(path).permissions() & ~(QFile::ReadUser | QFile::WriteUser),
                     ownerOnly);
        }
        const QByteArray logFile = readFile(data.paths().logFile());
        QVERIFY(logFile.contains("Inserted key for provider: groq"));
        for (const QString &path : {data.paths().vaultFile(), data.paths().logFile()}) {
            const QByteArray bytes = readFile(path);
            QVERIFY2(!bytes.contains("MARKER"), qPrintable(path));
            QVERIFY(!bytes.contains(kPassPhrase));
            QVERIFY(!bytes.contains(sampleKeys().anthropic.toUtf8()));
        }
    }

    void anotherPassPhraseOrSaltIsReplacedByAFreshVault_data() {
        QTest::addColumn<bool>("changeSalt");
        QTest::newRow("another pass phrase") << false;
        QTest::newRow("another salt") << true;
    }

    void anotherPassPhraseOrSaltIsReplacedByAFreshVault() {
        QFETCH(bool, changeSalt);
        TempDataDir data;
        saveSample(data);
        const QByteArray before = readFile(data.paths().vaultFile());
        QByteArray passPhrase = kPassPhrase;
        if (changeSalt)
            QVERIFY(QFile::remove(data.paths().saltFile()));
        else
            passPhrase = "other-pass-phrase";

        LogCapture log;
        RealVault real(data, kFast, passPhrase);
        // Reading leaves the vault as it is: another pass phrase may still open it.
        QCOMPARE(await(real.vault->getAllApiKeys()), ApiKeys{});
        QCOMPARE(await(real.vault->getAllApiKeys()), ApiKeys{});
        const QString path = data.paths().vaultFile();
        QCOMPARE(readFile(path), before);
        QVERIFY(real.vault->doesNotOpen());
        QStringList lines = log.lines();
        QVERIFY(lines.at(3).startsWith(QLatin1StringView("[Vault] Failed to initialize: ")));
        QVERIFY(lines.at(3).contains(QLatin1StringView("BadFileKey")));
        QCOMPARE(lines.at(4), QStringLiteral("[Vault] The vault does not open with this pass "
                                             "phrase; it is left as it is"));
        QVERIFY(!log.all().contains(QLatin1StringView("corrupted")));

        // A write replaces it, keeping its bytes.
        log.clear();
        await(real.vault->saveAllApiKeys(ApiKeys{}));
        QVERIFY(!real.vault->doesNotOpen());
        QCOMPARE(readFile(real.vault->keptCopy()), before);
        lines = log.lines();
        QCOMPARE(lines.at(0), QStringLiteral("[Vault] Saving all API keys"));
        QCOMPARE(lines.at(1),
                 QStringLiteral("[Vault] ⚠️  Vault is corrupted. Attempting auto-recovery..."));
        QVERIFY(lines.at(2).startsWith(
            QStringLiteral("[Vault] The unreadable vault was kept as %1.corrupt-").arg(path)));
        QCOMPARE(lines.mid(3, 7),
                 tagged({QStringLiteral("Step 1: Attempting to delete vault using fs plugin..."),
                         QStringLiteral("Vault exists: true"),
                         QStringLiteral("Removing corrupted vault file with fs plugin..."),
                         QStringLiteral("✅ Vault deleted successfully with fs plugin"),
                         QStringLiteral("Step 3: Creating fresh vault..."),
                         QStringLiteral("✅ Fresh vault created successfully"),
                         QStringLiteral("⚠️  Previous API keys were lost. Please "
                                        "re-enter your API keys.")}));
        // The fresh vault was saved at once and opens with the current pass phrase and salt.
        const QByteArray after = readFile(path);
        QVERIFY(!after.isEmpty() && after != before);
        QVERIFY(real.host.shell().calls.isEmpty());

        RealVault again(data, kFast, passPhrase);
        QCOMPARE(await(again.vault->getAllApiKeys()), ApiKeys{});
        await(again.vault->saveAllApiKeys(sampleKeys()));
        QCOMPARE(await(RealVault(data, kFast, passPhrase).vault->getAllApiKeys()), sampleKeys());
    }

    // The vault a write replaced comes back with "restore", and the one it replaced is kept.
    void aSetAsideVaultIsRestored() {
        TempDataDir data;
        saveSample(data);
        const QByteArray original = readFile(data.paths().vaultFile());
        ApiKeys other;
        other.groq = QStringLiteral("gsk-other");
        {
            RealVault elsewhere(data, kFast, "other-pass-phrase");
            await(elsewhere.vault->saveAllApiKeys(other));
            QCOMPARE(await(elsewhere.vault->keptCopies()),
                     QStringList{elsewhere.vault->keptCopy()});
        }
        RealVault real(data);
        QCOMPARE(await(real.vault->getAllApiKeys()), ApiKeys{});
        QVERIFY(real.vault->doesNotOpen());
        const QStringList kept = await(real.vault->keptCopies());
        QCOMPARE(kept.size(), 1);
        QCOMPARE(await(real.vault->restoreKeptCopy()), kept.first());
        QCOMPARE(readFile(data.paths().vaultFile()), original);
        QCOMPARE(await(real.vault->getAllApiKeys()), sampleKeys());
        QVERIFY(!real.vault->doesNotOpen());
        // The other vault is now the set-aside one, and opens with its own pass phrase.
        const QStringList now = await(real.vault->keptCopies());
        QCOMPARE(now.size(), 1);
        QVERIFY(now.first().contains(QStringLiteral(".set-aside-")));
        QVERIFY(QFile::remove(data.paths().vaultFile()));
        QVERIFY(QFile::rename(now.first(), data.paths().vaultFile()));
        QCOMPARE(await(RealVault(data, kFast, "other-pass-phrase").vault->getAllApiKeys()), other);
    }

    void damagedFilesAreRecovered_data() {
        QTest::addColumn<int>("position"); // byte to flip; negative: keep that many bytes
        QTest::newRow("magic") << 0;
        QTest::newRow("key derivation") << 10;
        QTest::newRow("nonce") << 20;
        QTest::newRow("body") << 50;
        QTest::newRow("tag") << 1000; // clamped to the last byte
        QTest::newRow("cut to nothing") << -0;
        QTest::newRow("cut inside the header") << -30;
        QTest::newRow("cut by one") << -1000; // size - 1
    }

    void damagedFilesAreRecovered() {
        QFETCH(int, position);
        const char *tag = QTest::currentDataTag();
        TempDataDir data;
        saveSample(data);
        const QString path = data.paths().vaultFile();
        QByteArray bytes = readFile(path);
        if (QByteArray(tag).startsWith("cut")) {
            const int keep = position == -1000 ? int(bytes.size()) - 1 : -position;
            bytes.truncate(keep);
        } else {
            const qsizetype at = std::min<qsizetype>(position, bytes.size() - 1);
            bytes[at] = static_cast<char>(bytes.at(at) ^ 0x20);
        }
        QVERIFY(writeFile(path, bytes));

        LogCapture log;
        RealVault real(data);
        QCOMPARE(await(real.vault->getAllApiKeys()), ApiKeys{});
        QCOMPARE(readFile(path), bytes);
        QVERIFY(!log.all().contains(QStringLiteral("Fresh vault")));
        await(real.vault->saveAllApiKeys(sampleKeys()));
        QVERIFY(log.all().contains(QStringLiteral("✅ Fresh vault created successfully")));
        QCOMPARE(readFile(real.vault->keptCopy()), bytes);
        QCOMPARE(await(RealVault(data).vault->getAllApiKeys()), sampleKeys());
    }

    // A vault of an unknown older format is damaged; one of a newer format is left alone for
    // the release that wrote it.
    void formatVersions() {
        TempDataDir data;
        saveSample(data);
        const QString path = data.paths().vaultFile();
        QByteArray bytes = readFile(path);
        bytes[8] = char(2);
        QVERIFY(writeFile(path, bytes));
        {
            LogCapture log;
            RealVault real(data);
            QCOMPARE(errorOf(real.vault->initVault()),
                     QStringLiteral("the key vault was written by a newer version of Quilltide"));
            QCOMPARE(readFile(path), bytes);
            QVERIFY(!log.all().contains(QLatin1StringView("corrupted")));
        }
        bytes[8] = char(0);
        QVERIFY(writeFile(path, bytes));
        LogCapture log;
        RealVault real(data);
        QCOMPARE(await(real.vault->getAllApiKeys()), ApiKeys{});
        await(real.vault->saveAllApiKeys(ApiKeys{}));
        QVERIFY(log.all().contains(QStringLiteral("✅ Fresh vault created successfully")));
        QCOMPARE(readFile(real.vault->keptCopy()), bytes);
    }

    void otherOpenFailuresKeepTheVault() {
        TempDataDir data;
        saveSample(data);
        const QByteArray vault = readFile(data.paths().vaultFile());
        QVERIFY(writeFile(data.paths().saltFile(), "not a salt\n"));

        LogCapture log;
        RealVault real(data);
        QCOMPARE(await(real.vault->getAllApiKeys()), ApiKeys{});
        QCOMPARE(readFile(data.paths().vaultFile()), vault);
        const QStringList lines = log.lines();
        QCOMPARE(lines.size(), 5);
        QVERIFY(lines.at(3).startsWith(QLatin1StringView("[Vault] Failed to initialize: ")));
        QVERIFY(lines.at(3).contains(QLatin1StringView("salt")));
        QVERIFY(lines.at(4).startsWith(QLatin1StringView("[Vault] Failed to get all API keys: ")));
        QVERIFY(!log.all().contains(QLatin1StringView("corrupted")));
    }

    void recoveryFallsBackToTheShell() {
        TempDataDir data;
        saveSample(data);
        const QString path = data.paths().vaultFile();
        QVERIFY(writeFile(path, "garbage that is long enough to have a header and a tag........"));

        // A file-system service whose scope leaves out the data folder, and the real shell
        // under the scope that admits only "rm -f <vault>".
        HostServices services;
        services.registerFileSystem(std::make_unique<LocalFileSystemService>(
            std::make_shared<FileSystemScope>(data.outsidePath(), QString())));
        services.registerShell(std::make_unique<ProcessShellService>(ShellScope(path)));
        services.registerVault(
            std::make_unique<SodiumVaultService>(data.paths().saltFile(), kFast));
        KeyVault vault(services, data.paths(), kPassPhrase);

        LogCapture log;
        await(vault.saveAllApiKeys(ApiKeys{}));
        const QStringList lines = log.lines();
        const qsizetype step1 = lines.indexOf(
            QStringLiteral("[Vault] Step 1: Attempting to delete vault using fs plugin..."));
        QVERIFY(step1 > 0);
        QVERIFY(lines.at(step1 + 1).startsWith(
            QStringLiteral("[Vault] ⚠️  fs plugin deletion failed: ")));
        QCOMPARE(lines.mid(step1 + 2, 5),
                 tagged({QStringLiteral("Step 2: Attempting to delete vault using shell plugin..."),
                         QStringLiteral("✅ Vault deleted successfully with shell plugin"),
                         QStringLiteral("Step 3: Creating fresh vault..."),
                         QStringLiteral("✅ Fresh vault created successfully"),
                         QStringLiteral("⚠️  Previous API keys were lost. Please "
                                        "re-enter your API keys.")}));
        QVERIFY(readFile(path).startsWith("QLTVAULT"));
    }

    void recoveryThatCannotDeleteExplainsTheManualStep_data() {
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<QStringList>("expectedLines");
        QTest::newRow("exit code")
            << QStringLiteral("code")
            << tagged({QStringLiteral("❌ Shell deletion failed with code: 1"),
                       QStringLiteral("stderr: rm: cannot remove: Permission denied")});
        QTest::newRow("killed") << QStringLiteral("signal")
                                << tagged(
                                       {QStringLiteral("❌ Shell deletion failed with code: null"),
                                        QStringLiteral("stderr: ")});
        QTest::newRow("not run") << QStringLiteral("throw")
                                 << tagged({QStringLiteral(
                                        "❌ Shell plugin deletion also failed: no shell here")});
    }

    void recoveryThatCannotDeleteExplainsTheManualStep() {
        QFETCH(QString, outcome);
        QFETCH(QStringList, expectedLines);
        TempDataDir data;
        saveSample(data, "other-pass-phrase");
        const QString path = data.paths().vaultFile();

        FakeShellService *shell = nullptr;
        HostServices services;
        services.registerFileSystem(std::make_unique<LocalFileSystemService>(
            std::make_shared<FileSystemScope>(data.outsidePath(), QString())));
        auto ownedShell = std::make_unique<FakeShellService>();
        shell = ownedShell.get();
        if (outcome == QLatin1StringView("throw"))
            shell->failWith = QStringLiteral("no shell here");
        shell->answer = [&outcome](const QString &, const QStringList &) {
            if (outcome == QLatin1StringView("signal"))
                return ShellOutput{std::nullopt, 9, {}, {}};
            return ShellOutput{1, std::nullopt, {}, "rm: cannot remove: Permission denied"};
        };
        services.registerShell(std::move(ownedShell));
        services.registerVault(
            std::make_unique<SodiumVaultService>(data.paths().saltFile(), kFast));
        KeyVault vault(services, data.paths(), kPassPhrase);

        LogCapture log;
        const QString message = errorOf(vault.saveAllApiKeys(ApiKeys{}));
        QCOMPARE(message, QStringLiteral("❌ Auto-recovery failed. Please manually delete the "
                                         "corrupted vault:\n\nPath: %1\n\nYou can run this "
                                         "command in Terminal:\nrm -f \"%1\"\n\nThen restart the "
                                         "application and re-enter your API keys.")
                              .arg(path));
        QCOMPARE(shell->calls.size(), 1);
        QCOMPARE(shell->calls.first().program, QStringLiteral("rm"));
        QCOMPARE(shell->calls.first().arguments, (QStringList{QStringLiteral("-f"), path}));
        const QStringList lines = log.lines();
        QCOMPARE(lines.mid(lines.size() - expectedLines.size() - 1, expectedLines.size()),
                 expectedLines);
        QVERIFY(QFileInfo::exists(path));
        QVERIFY(!log.all().contains(QLatin1StringView("Step 3")));
    }

    void freshVaultThatFailsGivesTheThreeLineMessage() {
        TempDataDir data;
        FakeVault fake(data);
        fake.service->openFailures = {QStringLiteral("BadFileKey: no"),
                                      QStringLiteral("disk on fire")};
        LogCapture log;
        // A key to seal: with none and no file, nothing would be written at all.
        ApiKeys keys;
        keys.setKey(ProviderId::openai, QStringLiteral("sk-test"));
        QCOMPARE(errorOf(fake.vault->saveAllApiKeys(keys)),
                 QStringLiteral("Failed to create fresh vault after deletion.\nError: disk on "
                                "fire\nPlease restart the application."));
        QVERIFY(log.lines().contains(
            QStringLiteral("[Vault] ❌ Failed to create fresh vault: disk on fire")));
        QVERIFY(log.lines().contains(QStringLiteral("[Vault] Vault exists: false")));
        QVERIFY(log.lines().contains(
            QStringLiteral("[Vault] Vault file doesn't exist, proceeding to create fresh vault")));

        // A recovery creates the client without trying to load it, and saves at once.
        fake.service->calls.clear();
        fake.service->openFailures = {QStringLiteral("failed to decode/decrypt: x")};
        await(fake.vault->saveAllApiKeys(keys));
        QCOMPARE(
            fake.service->calls.mid(0, 5),
            (QStringList{QStringLiteral("open vault.hold"), QStringLiteral("keep"),
                         QStringLiteral("open vault.hold"),
                         QStringLiteral("createClient quilltide-client"), QStringLiteral("save")}));
    }

    void oneInitialisationIsShared() {
        TempDataDir data;
        FakeVault fake(data);
        fake.service->clientExists = true;
        fake.service->records.insert("api_key_openai", "sk-o");
        fake.service->gate.held = true;

        fake.vault->startEagerInitialization();
        auto first = fake.vault->getAllApiKeys();
        auto second = fake.vault->getAllApiKeys();
        auto third = fake.vault->getVault();
        QCOMPARE(fake.service->calls, QStringList{QStringLiteral("open vault.hold")});
        fake.service->gate.release();
        QCOMPARE(await(std::move(first)).openai, QStringLiteral("sk-o"));
        QCOMPARE(await(std::move(second)).openai, QStringLiteral("sk-o"));
        QCOMPARE(await(std::move(third)).client, QByteArray("quilltide-client"));
        QCOMPARE(fake.service->calls.count(QStringLiteral("open vault.hold")), 1);
        QCOMPARE(fake.service->calls.count(QStringLiteral("loadClient quilltide-client")), 1);

        // Once cached, nothing opens again.
        await(fake.vault->getAllApiKeys());
        QCOMPARE(fake.service->calls.count(QStringLiteral("open vault.hold")), 1);
    }

    void failedEagerAttemptIsForgotten() {
        TempDataDir data;
        FakeVault fake(data);
        fake.service->clientExists = true;
        fake.service->records.insert("api_key_groq", "gsk");
        fake.service->openFailures = {QStringLiteral("salt busy")};
        fake.service->gate.held = true;

        LogCapture log;
        fake.vault->startEagerInitialization();
        fake.service->gate.release();
        QTRY_VERIFY(
            log.lines().contains(QStringLiteral("[Vault] Eager initialization failed: salt busy")));
        QCOMPARE(log.lines().first(), QStringLiteral("[Vault] Starting eager initialization..."));
        QCOMPARE(await(fake.vault->getAllApiKeys()).groq, QStringLiteral("gsk"));
        QCOMPARE(fake.service->calls.count(QStringLiteral("open vault.hold")), 2);
    }

    void failedAttemptOfAnOperationIsRemembered() {
        TempDataDir data;
        FakeVault fake(data);
        fake.service->clientExists = true;
        fake.service->records.insert("api_key_groq", "gsk");
        fake.service->openFailures = {QStringLiteral("salt busy")};

        LogCapture log;
        QCOMPARE(await(fake.vault->getAllApiKeys()), ApiKeys{});
        QCOMPARE(await(fake.vault->getAllApiKeys()), ApiKeys{});
        QCOMPARE(fake.service->calls.count(QStringLiteral("open vault.hold")), 1);
        QCOMPARE(log.lines().count(QStringLiteral("[Vault] Failed to get all API keys: salt busy")),
                 2);
        QCOMPARE(errorOf(fake.vault->saveAllApiKeys(sampleKeys())), QStringLiteral("salt busy"));
        QCOMPARE(log.lines().last(),
                 QStringLiteral("[Vault] Failed to save all API keys: salt busy"));
        QCOMPARE(fake.service->calls.count(QStringLiteral("save")), 0);
    }

    void oneUnreadableRecordCostsOnlyItsKey() {
        TempDataDir data;
        FakeVault fake(data);
        fake.service->clientExists = true;
        fake.service->records = {{"api_key_openai", "sk-o"},
                                 {"api_key_anthropic", "sk-a"},
                                 {"api_key_vercel", ""},
                                 {"api_key_groq", "gsk"}};
        fake.service->unreadable = {"api_key_anthropic"};
        ApiKeys expected;
        expected.openai = QStringLiteral("sk-o");
        expected.groq = QStringLiteral("gsk");
        QCOMPARE(await(fake.vault->getAllApiKeys()), expected);
        QCOMPARE(fake.service->calls.filter(QStringLiteral("read ")),
                 (QStringList{QStringLiteral("read api_key_openai"),
                              QStringLiteral("read api_key_anthropic"),
                              QStringLiteral("read api_key_vercel"),
                              QStringLiteral("read api_key_openrouter"),
                              QStringLiteral("read api_key_groq")}));
    }

    void failedSaveForgetsTheVaultAndReopensFromDisk() {
        TempDataDir data;
        saveSample(data);
        const QString path = data.paths().vaultFile();
        LogCapture log;
        RealVault real(data);
        QCOMPARE(await(real.vault->getAllApiKeys()), sampleKeys());

        // A folder in the vault's place makes the rename of the new file fail.
        const QString aside = path + QStringLiteral(".aside");
        QVERIFY(QFile::rename(path, aside));
        QVERIFY(QDir().mkpath(path + QStringLiteral("/blocker")));
        log.clear();
        ApiKeys changed;
        changed.openai = QStringLiteral("sk-unsaved");
        QCOMPARE(errorOf(real.vault->saveAllApiKeys(changed)),
                 QStringLiteral("Failed to save API keys. Please try again."));
        const QStringList lines = log.lines();
        QVERIFY(lines.at(lines.size() - 2)
                    .startsWith(QLatin1StringView(
                        "[Vault] Failed to save vault to disk: Failed to write ")));
        QCOMPARE(lines.last(), QStringLiteral("[Vault] Failed to save all API keys: Failed to "
                                              "save API keys. Please try again."));

        QVERIFY(QDir(path).removeRecursively());
        QVERIFY(QFile::rename(aside, path));
        log.clear();
        // Reopened from disk: the unsaved key is gone, the saved ones are back.
        QCOMPARE(await(real.vault->getAllApiKeys()), sampleKeys());
        QVERIFY(log.lines().contains(QStringLiteral("[Vault] Initializing vault at: ") + path));
    }
};

QTEST_GUILESS_MAIN(TestVaultKeys)
#include "tst_vaultkeys.moc"
