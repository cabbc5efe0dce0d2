#include "awaittask.h"
#include "fakehostservices.h"
#include "fakesecretstore.h"
#include "logcapture.h"
#include "tempdatadir.h"

#include "host/error.h"
#include "host/vault/sodiumvaultservice.h"
#include "host/vault/vaultpassphrase.h"
#include "storage/keyvault.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <memory>

using namespace quilltide;
using namespace quilltide::test;

namespace {

const VaultKeyDerivation::Limits kFast{1, 8};
const QString kLocked =
    QStringLiteral("the key vault is locked: the desktop keyring did not give its secret");

ApiKeys sampleKeys() {
    ApiKeys keys;
    keys.openai = QStringLiteral("sk-MARKER-openai-1a2b3c");
    keys.anthropic = QStringLiteral("sk-ant-MARKER-ünïcødé-4d5e");
    keys.groq = QStringLiteral("gsk_MARKER_9h0i");
    return keys;
}

QByteArray readFile(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void copyFile(const QString &from, const QString &to) {
    QFile::remove(to);
    QVERIFY(QFile::copy(from, to));
}

// Every file of the data folder with its bytes: what "nothing was touched" compares.
QMap<QString, QByteArray> folderContents(const QString &folder) {
    QMap<QString, QByteArray> contents;
    for (const QString &name : QDir(folder).entryList(QDir::Files | QDir::Hidden))
        if (!name.endsWith(QLatin1StringView(".lock")))
            contents.insert(name, readFile(QDir(folder).filePath(name)));
    return contents;
}

// One run of the application on a data folder: the real vault service, the given keyring.
struct Run {
    Run(const TempDataDir &data, FakeSecretStore *keyring)
        : host(data.path()) {
        host.services().registerVault(
            std::make_unique<SodiumVaultService>(data.paths().saltFile(), kFast));
        if (keyring)
            host.services().registerSecretStore(std::make_unique<SharedKeyring>(*keyring));
        vault = std::make_unique<KeyVault>(host.services(), data.paths());
    }

    // Hands the calls on to a keyring that outlives the run, as the desktop's does.
    class SharedKeyring final : public SecretStoreService {
    public:
        explicit SharedKeyring(FakeSecretStore &keyring)
            : m_keyring(keyring) {}
        QCoro::Task<Lookup> read(QString dataDir) override {
            co_return co_await m_keyring.read(std::move(dataDir));
        }
        QCoro::Task<QByteArray> createSecret(QString dataDir) override {
            co_return co_await m_keyring.createSecret(std::move(dataDir));
        }

    private:
        FakeSecretStore &m_keyring;
    };

    FakeHostServices host;
    std::unique_ptr<KeyVault> vault;
};

// A vault written the way earlier releases did: sealed with the built-in pass phrase.
void saveWithBuiltIn(const TempDataDir &data) {
    FakeHostServices host(data.path());
    host.services().registerVault(
        std::make_unique<SodiumVaultService>(data.paths().saltFile(), kFast));
    KeyVault vault(host.services(), data.paths(), VaultPassPhrase::builtIn());
    await(vault.saveAllApiKeys(sampleKeys()));
}

// Whether `passPhrase` opens the data folder's vault file.
bool opensWith(const TempDataDir &data, const QByteArray &passPhrase) {
    SodiumVaultService service(data.paths().saltFile(), kFast);
    return errorOf(service.open(data.paths().vaultFile(), passPhrase)).isEmpty();
}

} // namespace

class TestVaultKeyring final : public QObject {
    Q_OBJECT

private slots:
    void init() { qunsetenv("QUILLTIDE_VAULT_PASSPHRASE"); }

    void firstStartMakesASecretThatEveryLaterRunUses() {
        TempDataDir data;
        FakeSecretStore keyring;
        LogCapture log;
        {
            Run first(data, &keyring);
            QCOMPARE(await(first.vault->getAllApiKeys()), ApiKeys{});
            // A start that saves nothing asks the keyring to create nothing.
            QVERIFY(keyring.secrets.isEmpty());
            await(first.vault->saveAllApiKeys(sampleKeys()));
            QCOMPARE(keyring.secrets.keys(), QStringList{data.path()});
        }
        const QByteArray secret = keyring.secrets.value(data.path());
        QVERIFY(log.all().contains(
            QStringLiteral("Pass phrase: a new secret in the desktop keyring (Secret Service)")));
        QVERIFY(!log.all().contains(QString::fromUtf8(secret)));
        QVERIFY(opensWith(data, secret));
        QVERIFY(!opensWith(data, VaultPassPhrase::builtIn()));

        log.clear();
        Run second(data, &keyring);
        QCOMPARE(await(second.vault->getAllApiKeys()), sampleKeys());
        QVERIFY(log.all().contains(
            QStringLiteral("Pass phrase: the desktop keyring's secret (Secret Service)")));
        QCOMPARE(keyring.secrets.value(data.path()), secret);
    }

    void lockedVaultIsLeftUntouched_data() {
        QTest::addColumn<QString>("situation");
        QTest::newRow("the keyring lost the secret") << QStringLiteral("lost");
        QTest::newRow("the keyring refuses") << QStringLiteral("refused");
        QTest::newRow("files copied to another folder") << QStringLiteral("copied");
        QTest::newRow("keyring gone from the session") << QStringLiteral("gone");
    }

    void lockedVaultIsLeftUntouched() {
        QFETCH(QString, situation);
        TempDataDir owner;
        FakeSecretStore keyring;
        {
            Run first(owner, &keyring);
            await(first.vault->saveAllApiKeys(sampleKeys()));
        }
        TempDataDir other;
        const TempDataDir &data = situation == QLatin1StringView("copied") ? other : owner;
        if (situation == QLatin1StringView("copied")) {
            copyFile(owner.paths().vaultFile(), other.paths().vaultFile());
            copyFile(owner.paths().saltFile(), other.paths().saltFile());
        } else if (situation == QLatin1StringView("lost")) {
            keyring.secrets.clear();
        } else if (situation == QLatin1StringView("refused")) {
            keyring.refuseRead = true;
        } else {
            keyring.unavailable = true;
        }
        const auto before = folderContents(data.path());

        Run run(data, &keyring);
        QCOMPARE(await(run.vault->getAllApiKeys()), ApiKeys{});
        QVERIFY(run.vault->isLocked());
        QCOMPARE(errorOf(run.vault->getVault()), kLocked);
        // Saving must not replace the locked file with a vault of its own.
        QCOMPARE(errorOf(run.vault->saveAllApiKeys(sampleKeys())), kLocked);
        QCOMPARE(folderContents(data.path()), before);
        if (situation == QLatin1StringView("copied"))
            QVERIFY(!keyring.secrets.contains(other.path()));
    }

    void builtInVaultMovesToTheKeyringWithEveryKey() {
        TempDataDir data;
        saveWithBuiltIn(data);
        FakeSecretStore keyring;
        LogCapture log;
        {
            Run run(data, &keyring);
            QCOMPARE(await(run.vault->getAllApiKeys()), sampleKeys());
            QVERIFY(log.all().contains(
                QStringLiteral("✅ The vault is now sealed with the desktop keyring's secret")));
            // Later saves go on under the keyring's secret.
            ApiKeys changed = sampleKeys();
            changed.vercel = QStringLiteral("vk-after-the-move");
            await(run.vault->saveAllApiKeys(changed));
        }
        const QByteArray secret = keyring.secrets.value(data.path());
        QVERIFY(!secret.isEmpty());
        QVERIFY(!QFileInfo::exists(data.paths().vaultFile() + QStringLiteral(".pre-keyring")));
        QVERIFY(!opensWith(data, VaultPassPhrase::builtIn()));
        QVERIFY(opensWith(data, secret));
        Run again(data, &keyring);
        QCOMPARE(await(again.vault->getAllApiKeys()).vercel, QStringLiteral("vk-after-the-move"));
        QCOMPARE(keyring.calls.count(QStringLiteral("create")), 1);
    }

    // Someone who only uses a local model never saves a key: no vault file, no keyring
    // secret (whose creation prompts for a new keyring), and an empty vault of an earlier
    // release stays where it is until a real key arrives.
    void emptyKeysWriteNoVaultAndAskTheKeyringNothing() {
        TempDataDir data;
        FakeSecretStore keyring;
        {
            Run run(data, &keyring);
            await(run.vault->saveAllApiKeys(ApiKeys{}));
            QCOMPARE(await(run.vault->getAllApiKeys()), ApiKeys{});
            await(run.vault->saveAllApiKeys(ApiKeys{}));
        }
        QVERIFY(!QFileInfo::exists(data.paths().vaultFile()));
        QVERIFY(keyring.secrets.isEmpty());
        QCOMPARE(keyring.calls.count(QStringLiteral("create")), 0);

        {
            FakeHostServices host(data.path());
            host.services().registerVault(
                std::make_unique<SodiumVaultService>(data.paths().saltFile(), kFast));
            KeyVault builtIn(host.services(), data.paths(), VaultPassPhrase::builtIn());
            ApiKeys once;
            once.openai = QStringLiteral("sk-cleared-later");
            await(builtIn.saveAllApiKeys(once));
            await(builtIn.saveAllApiKeys(ApiKeys{}));
        }
        {
            Run run(data, &keyring);
            QCOMPARE(await(run.vault->getAllApiKeys()), ApiKeys{});
            await(run.vault->saveAllApiKeys(ApiKeys{}));
        }
        QCOMPARE(keyring.calls.count(QStringLiteral("create")), 0);
        QVERIFY(opensWith(data, VaultPassPhrase::builtIn()));

        // The first real key seals the vault with a new keyring secret.
        Run run(data, &keyring);
        await(run.vault->saveAllApiKeys(sampleKeys()));
        QCOMPARE(keyring.calls.count(QStringLiteral("create")), 1);
        QVERIFY(opensWith(data, keyring.secrets.value(data.path())));
        Run again(data, &keyring);
        QCOMPARE(await(again.vault->getAllApiKeys()), sampleKeys());
    }

    void moveCutShortAfterTheSecretWasStoredIsFinished() {
        TempDataDir data;
        saveWithBuiltIn(data);
        FakeSecretStore keyring;
        keyring.secrets.insert(data.path(), "secret-stored-before-the-cut");
        Run run(data, &keyring);
        QCOMPARE(await(run.vault->getAllApiKeys()), sampleKeys());
        QVERIFY(opensWith(data, "secret-stored-before-the-cut"));
        QVERIFY(!QFileInfo::exists(data.paths().vaultFile() + QStringLiteral(".pre-keyring")));
    }

    void keyringThatTakesNoSecretLeavesTheOldVaultInUse() {
        TempDataDir data;
        saveWithBuiltIn(data);
        const QByteArray before = readFile(data.paths().vaultFile());
        FakeSecretStore keyring;
        keyring.refuseCreate = true;
        Run run(data, &keyring);
        QCOMPARE(await(run.vault->getAllApiKeys()), sampleKeys());
        QVERIFY(!run.vault->isLocked());
        QCOMPARE(readFile(data.paths().vaultFile()), before);
    }

    // A first start the keyring will not serve loses nothing by waiting: the new vault uses
    // the built-in pass phrase and moves once the keyring answers.
    void keyringThatDoesNotServeTheFirstStartIsUsedLater_data() {
        QTest::addColumn<bool>("refuseRead");
        QTest::newRow("refuses to give") << true;
        QTest::newRow("refuses to take") << false;
    }

    void keyringThatDoesNotServeTheFirstStartIsUsedLater() {
        QFETCH(bool, refuseRead);
        TempDataDir data;
        FakeSecretStore keyring;
        keyring.refuseRead = refuseRead;
        keyring.refuseCreate = !refuseRead;
        {
            Run first(data, &keyring);
            await(first.vault->saveAllApiKeys(sampleKeys()));
            QVERIFY(!first.vault->isLocked());
        }
        QVERIFY(keyring.secrets.isEmpty());
        QVERIFY(opensWith(data, VaultPassPhrase::builtIn()));

        keyring.refuseRead = false;
        keyring.refuseCreate = false;
        Run later(data, &keyring);
        QCOMPARE(await(later.vault->getAllApiKeys()), sampleKeys());
        QVERIFY(opensWith(data, keyring.secrets.value(data.path())));
    }

    void withoutASecretServiceTheBuiltInPassPhraseServes() {
        TempDataDir data;
        FakeSecretStore keyring;
        keyring.unavailable = true;
        LogCapture log;
        {
            Run run(data, &keyring);
            await(run.vault->saveAllApiKeys(sampleKeys()));
        }
        QVERIFY(log.all().contains(
            QStringLiteral("Pass phrase: the built-in setting (no Secret Service: no bus)")));
        QVERIFY(opensWith(data, VaultPassPhrase::builtIn()));
        // No keyring service registered at all: the same.
        Run plain(data, nullptr);
        QCOMPARE(await(plain.vault->getAllApiKeys()), sampleKeys());
    }

    void environmentPassPhraseWinsOverTheKeyring() {
        TempDataDir data;
        FakeSecretStore keyring;
        qputenv("QUILLTIDE_VAULT_PASSPHRASE", "from-the-environment");
        LogCapture log;
        {
            Run run(data, &keyring);
            await(run.vault->saveAllApiKeys(sampleKeys()));
        }
        qunsetenv("QUILLTIDE_VAULT_PASSPHRASE");
        QVERIFY(keyring.calls.isEmpty());
        QVERIFY(opensWith(data, "from-the-environment"));
        QVERIFY(log.all().contains(
            QStringLiteral("Pass phrase: QUILLTIDE_VAULT_PASSPHRASE from the environment")));
        QVERIFY(!log.all().contains(QStringLiteral("from-the-environment")));
    }

    // A keyring-sealed vault says so in its own file: restored from a backup without the note
    // beside it, opened where no Secret Service runs or the keyring holds another secret, it
    // is locked and left as it is, never set aside as damaged. A vault of the built-in pass
    // phrase still opens, now or after its move.
    void sealedVaultIsLockedNeverDamaged_data() {
        QTest::addColumn<bool>("keyringSealed");
        QTest::addColumn<bool>("note");
        QTest::addColumn<QString>("keyringState");
        QTest::addColumn<bool>("opens");
        const QStringList states{QStringLiteral("found"),       QStringLiteral("other"),
                                 QStringLiteral("missing"),     QStringLiteral("refused"),
                                 QStringLiteral("unavailable"), QStringLiteral("none")};
        for (const bool note : {false, true})
            for (const QString &state : states)
                QTest::addRow("keyring vault, note %s, keyring %s", note ? "kept" : "lost",
                              qPrintable(state))
                    << true << note << state << (state == QLatin1StringView("found"));
        for (const QString &state : states)
            if (state != QLatin1StringView("found") && state != QLatin1StringView("other"))
                QTest::addRow("built-in vault, keyring %s", qPrintable(state))
                    << false << false << state << true;
        QTest::newRow("built-in vault noted as moved, no keyring")
            << false << true << QStringLiteral("unavailable") << false;
    }
    void sealedVaultIsLockedNeverDamaged() {
        QFETCH(bool, keyringSealed);
        QFETCH(bool, note);
        QFETCH(QString, keyringState);
        QFETCH(bool, opens);
        TempDataDir data;
        FakeSecretStore keyring;
        const QString notePath = data.paths().vaultFile() + QStringLiteral(".keyring");
        if (keyringSealed) {
            Run first(data, &keyring);
            await(first.vault->saveAllApiKeys(sampleKeys()));
        } else {
            saveWithBuiltIn(data);
        }
        if (note) {
            QFile mark(notePath);
            QVERIFY(mark.open(QIODevice::WriteOnly));
        } else {
            QFile::remove(notePath);
        }
        if (keyringState == QLatin1StringView("other"))
            keyring.secrets.insert(data.path(), "another-folders-secret");
        else if (keyringState == QLatin1StringView("missing"))
            keyring.secrets.clear();
        keyring.refuseRead = keyringState == QLatin1StringView("refused");
        keyring.unavailable = keyringState == QLatin1StringView("unavailable");
        // The note may be written again once the keyring answers; the vault itself is what
        // must stay.
        const auto withoutNote = [&data] {
            auto contents = folderContents(data.path());
            contents.remove(QStringLiteral("vault.hold.keyring"));
            return contents;
        };
        const auto before = withoutNote();

        Run run(data, keyringState == QLatin1StringView("none") ? nullptr : &keyring);
        const ApiKeys keys = await(run.vault->getAllApiKeys());
        if (opens) {
            QCOMPARE(keys, sampleKeys());
            QVERIFY(!run.vault->isLocked());
        } else {
            QCOMPARE(keys, ApiKeys{});
            QVERIFY(run.vault->isLocked());
            QCOMPARE(withoutNote(), before);
        }
        for (const QString &name : QDir(data.path()).entryList(QDir::Files | QDir::Hidden))
            QVERIFY2(!name.contains(QLatin1StringView("corrupt")) &&
                         !name.contains(QLatin1StringView("set-aside")),
                     qPrintable(name));
    }

    // The file records the keyring's seal; a vault of the built-in pass phrase stays in the
    // format earlier releases read.
    void theFileRecordsTheKeyringsSeal() {
        TempDataDir data;
        saveWithBuiltIn(data);
        QCOMPARE(readFile(data.paths().vaultFile()).at(8), char(1));
        FakeSecretStore keyring;
        {
            Run moved(data, &keyring);
            QCOMPARE(await(moved.vault->getAllApiKeys()), sampleKeys());
        }
        QCOMPARE(readFile(data.paths().vaultFile()).at(8), char(2));
        SodiumVaultService service(data.paths().saltFile(), kFast);
        QVERIFY(await(service.isSealedByKeyring(data.paths().vaultFile())));
    }

    void startingANewVaultSetsTheLockedOneAside() {
        TempDataDir data;
        FakeSecretStore keyring;
        {
            Run first(data, &keyring);
            await(first.vault->saveAllApiKeys(sampleKeys()));
        }
        const QByteArray lockedBytes = readFile(data.paths().vaultFile());
        keyring.secrets.clear();

        Run run(data, &keyring);
        QCOMPARE(await(run.vault->getAllApiKeys()), ApiKeys{});
        QVERIFY(run.vault->isLocked());
        const QString aside = await(run.vault->startNewVault());
        QCOMPARE(readFile(aside), lockedBytes);
        QVERIFY(!run.vault->isLocked());
        QCOMPARE(await(run.vault->getAllApiKeys()), ApiKeys{});
        ApiKeys fresh;
        fresh.openai = QStringLiteral("sk-new-vault");
        await(run.vault->saveAllApiKeys(fresh));

        Run next(data, &keyring);
        QCOMPARE(await(next.vault->getAllApiKeys()), fresh);
        QVERIFY(opensWith(data, keyring.secrets.value(data.path())));
    }
};

QTEST_GUILESS_MAIN(TestVaultKeyring)
#include "tst_vaultkeyring.moc"
