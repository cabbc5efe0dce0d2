/*
 * Runs the real executable as a child process and checks which pass phrase its key vault is opened
 * with: a secret held by the desktop keyring, or the built-in one. A test gives the child a
 * temporary data folder and a session environment, then looks at the exit code and output, at the
 * secret the keyring holds for that folder's path, and at the vault files themselves. The main
 * keyring session is shared, while data folders are not, so the path keeps the tests apart. Where
 * the vault must stay locked, its files have to be unchanged byte for byte.
 */
#include "commandrun.h"
#include "secretservicesession.h"
#include "tempdatadir.h"

#include "host/vault/sodiumvaultservice.h"
#include "host/vault/vaultpassphrase.h"

#include "awaittask.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>

#include <memory>

using namespace quilltide;
using namespace quilltide::test;

namespace {

// Compared with the whole of standard error, newline included, so an extra warning fails the test
// too.
const QByteArray kLocked =
    "quilltide: the key vault is locked: the desktop keyring did not give its secret\n";

using Run = CommandResult;

// The real executable on `dataDir`, in the given session environment.
Run runQuilltide(QProcessEnvironment environment, const QString &dataDir,
                 const QStringList &arguments, const QByteArray &input = {}) {
    // The environment is a copy, so these changes reach the child only. A pass phrase set in the
    // shell that runs the tests is taken out, or the child would inherit it and the result would
    // depend on the machine.
    environment.insert(QStringLiteral("QUILLTIDE_DATA_DIR"), dataDir);
    environment.remove(QStringLiteral("QUILLTIDE_VAULT_PASSPHRASE"));
    CommandOptions options;
    options.environment = environment;
    options.input = input;
    options.timeoutMs = 120000;
    return runCommand(QStringLiteral(QUILLTIDE_EXECUTABLE), arguments, options);
}

// A session with no bus at all, as on a server or in CI.
QProcessEnvironment withoutBus() {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    return environment;
}

// Empty for a file that cannot be opened as well as for an empty one.
QByteArray readFile(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The vault's files with their bytes: what "nothing was touched" compares.
QMap<QString, QByteArray> vaultFiles(const QString &folder) {
    // The map sorts by name, so two snapshots compare equal whatever order the folder lists its
    // files in. Lock files are left out, so one that comes or goes does not count as a change.
    QMap<QString, QByteArray> contents;
    for (const QString &name :
         QDir(folder).entryList({QStringLiteral("vault.hold*"), QStringLiteral("salt.txt")},
                                QDir::Files | QDir::Hidden))
        if (!name.endsWith(QLatin1StringView(".lock")))
            contents.insert(name, readFile(QDir(folder).filePath(name)));
    return contents;
}

// Opens the vault inside the test process, without the executable or the keyring. An empty error
// text means success; a failure of whatever kind gives false.
bool opensWith(const QString &dataDir, const QByteArray &passPhrase) {
    const DataPaths paths(dataDir);
    SodiumVaultService service(paths.saltFile());
    return errorOf(service.open(paths.vaultFile(), passPhrase)).isEmpty();
}

} // namespace

// The vault against a real Secret Service: GNOME Keyring on a private bus, unlocked at start.
class TestKeyringVault final : public QObject {
    Q_OBJECT

private slots:
    // QSKIP at this point skips all tests of the class, so a machine on which the session cannot
    // be set up reports a skip and not a failure.
    void initTestCase() {
        m_keyring =
            std::make_unique<SecretServiceSession>(SecretServiceSession::Keyring::gnomeKeyring);
        if (!m_keyring->problem().isEmpty())
            QSKIP(qPrintable(m_keyring->problem()));
    }

    // Ends the session once the tests are done instead of leaving it to the destructor of the test
    // object.
    void cleanupTestCase() { m_keyring.reset(); }

    void firstStartStoresASecretThatASecondProcessUses() {
        TempDataDir data;
        const Run set = runQuilltide(m_keyring->environment(), data.path(),
                                     {"keys", "set", "openai"}, "sk-MARKER-first\n");
        // Standard error is compared before the exit code, so a failure shows the message and not
        // just a number.
        QCOMPARE(set.err, QByteArray());
        QCOMPARE(set.exitCode, 0);

        const std::optional<QByteArray> secret = m_keyring->storedSecret(data.path());
        QVERIFY(secret);
        // The stored secret is the Base64 text of 32 bytes, which makes 44 characters with
        // padding. The abort option turns malformed text into an empty result, so the size check
        // covers the encoding as well. The text itself, not the decoded bytes, is what opens the
        // vault below.
        QCOMPARE(QByteArray::fromBase64(*secret, QByteArray::AbortOnBase64DecodingErrors).size(),
                 32);
        const QByteArray log = readFile(data.paths().logFile());
        QVERIFY(log.contains("Pass phrase: a new secret in the desktop keyring (Secret Service)"));
        // The log names where the pass phrase came from but must not hold the secret. The line
        // found above also proves that the log was read, as an unreadable file would give an empty
        // array.
        QVERIFY(!log.contains(*secret));
        QVERIFY(opensWith(data.path(), *secret));
        QVERIFY(!opensWith(data.path(), VaultPassPhrase::builtIn()));

        // The second process shares no memory with the first and must find the secret through the
        // keyring.
        const Run list = runQuilltide(m_keyring->environment(), data.path(), {"keys", "list"});
        QCOMPARE(list.exitCode, 0);
        QVERIFY(list.out.contains("openai\tset\n"));
        QCOMPARE(m_keyring->storedSecret(data.path()), secret);
    }

    // The secret is looked up by the path of the data folder, so a copy of the vault and its salt
    // has none in its new place.
    void filesCopiedToAnotherFolderStayLocked() {
        TempDataDir owner;
        QCOMPARE(runQuilltide(m_keyring->environment(), owner.path(), {"keys", "set", "openai"},
                              "sk-MARKER-owner\n")
                     .exitCode,
                 0);
        TempDataDir other;
        for (const QString &name : {QStringLiteral("vault.hold"), QStringLiteral("salt.txt")})
            QVERIFY(
                QFile::copy(QDir(owner.path()).filePath(name), QDir(other.path()).filePath(name)));
        const auto before = vaultFiles(other.path());

        const Run list = runQuilltide(m_keyring->environment(), other.path(), {"keys", "list"});
        QCOMPARE(list.err, kLocked);
        QCOMPARE(list.exitCode, 1);
        QCOMPARE(vaultFiles(other.path()), before);
        // The locked start must not store a fresh secret for the copy either, as that would not
        // fit the copied vault.
        QCOMPARE(m_keyring->storedSecret(other.path()), std::nullopt);
    }

    void builtInVaultMovesToTheKeyringWithItsKeys() {
        TempDataDir data;
        // Written where no Secret Service exists: the built-in pass phrase serves.
        const Run set =
            runQuilltide(withoutBus(), data.path(), {"keys", "set", "groq"}, "gsk_MARKER_moved\n");
        QCOMPARE(set.exitCode, 0);
        QVERIFY(readFile(data.paths().logFile())
                    .contains("Pass phrase: the built-in setting (no Secret Service: no session "
                              "bus)"));
        QVERIFY(opensWith(data.path(), VaultPassPhrase::builtIn()));

        // A plain list is enough to trigger the move: the keys survive, the new secret opens the
        // vault and the built-in pass phrase no longer does.
        const Run list = runQuilltide(m_keyring->environment(), data.path(), {"keys", "list"});
        QCOMPARE(list.exitCode, 0);
        QVERIFY(list.out.contains("groq\tset\n"));
        const std::optional<QByteArray> secret = m_keyring->storedSecret(data.path());
        QVERIFY(secret);
        QVERIFY(opensWith(data.path(), *secret));
        QVERIFY(!opensWith(data.path(), VaultPassPhrase::builtIn()));
        // No file with this suffix may be left beside the vault once the move has succeeded.
        QVERIFY(!QFile::exists(data.paths().vaultFile() + QStringLiteral(".pre-keyring")));

        // Moved for good: without the keyring the vault is locked, not replaced.
        const auto before = vaultFiles(data.path());
        QCOMPARE(runQuilltide(withoutBus(), data.path(), {"keys", "list"}).err, kLocked);
        QCOMPARE(vaultFiles(data.path()), before);
    }

    void lostSecretLocksTheVaultAndDeletesNothing() {
        TempDataDir data;
        QCOMPARE(runQuilltide(m_keyring->environment(), data.path(), {"keys", "set", "openai"},
                              "sk-MARKER-lost\n")
                     .exitCode,
                 0);
        // Only the secret goes; the vault files stay. The next line makes sure that it is gone,
        // since otherwise the runs below would test an ordinary start.
        QVERIFY(m_keyring->forgetSecret(data.path()));
        QCOMPARE(m_keyring->storedSecret(data.path()), std::nullopt);
        const auto before = vaultFiles(data.path());

        const Run list = runQuilltide(m_keyring->environment(), data.path(), {"keys", "list"});
        QCOMPARE(list.err, kLocked);
        QCOMPARE(list.exitCode, 1);
        // A command that would use a key stops with the same message as one that only lists them.
        const Run refine = runQuilltide(m_keyring->environment(), data.path(),
                                        {"refine", "--provider", "openai", "make this better"});
        QCOMPARE(refine.err, kLocked);
        QCOMPARE(refine.exitCode, 1);
        QCOMPARE(vaultFiles(data.path()), before);
    }

    void linkedFolderUsesTheSecretOfItsTarget() {
        TempDataDir data;
        // The link lies outside the data folder, so it does not become one of the folder's own
        // files.
        const QString link = QDir(data.outsidePath()).filePath(QStringLiteral("linked"));
        QVERIFY(QFile::link(data.path(), link));
        QCOMPARE(runQuilltide(m_keyring->environment(), link, {"keys", "set", "openai"},
                              "sk-MARKER-linked\n")
                     .exitCode,
                 0);
        // Stored once, under the folder itself: both spellings open the vault.
        const std::optional<QByteArray> secret = m_keyring->storedSecret(data.path());
        QVERIFY(secret);
        QCOMPARE(m_keyring->storedSecret(link), std::nullopt);
        QVERIFY(runQuilltide(m_keyring->environment(), data.path(), {"keys", "list"})
                    .out.contains("openai\tset\n"));

        // A secret an older release stored under the link's own spelling is still found.
        QVERIFY(m_keyring->forgetSecret(data.path()));
        // The same secret moves from the folder's path to the link's, so the vault still fits it
        // and only the lookup differs.
        QVERIFY(m_keyring->storeSecret(link, *secret));
        const auto before = vaultFiles(data.path());
        const Run list = runQuilltide(m_keyring->environment(), link, {"keys", "list"});
        QCOMPARE(list.err, QByteArray());
        QVERIFY(list.out.contains("openai\tset\n"));
        QCOMPARE(vaultFiles(data.path()), before);
    }

    void busWithoutASecretServiceFallsBackToTheBuiltInPassPhrase() {
        SecretServiceSession bare(SecretServiceSession::Keyring::none);
        // Unlike in initTestCase, a problem with the session fails the test here.
        QVERIFY2(bare.problem().isEmpty(), qPrintable(bare.problem()));
        TempDataDir data;
        const Run set = runQuilltide(bare.environment(), data.path(), {"keys", "set", "openai"},
                                     "sk-MARKER-bare\n");
        QCOMPARE(set.err, QByteArray());
        QCOMPARE(set.exitCode, 0);
        // Only the start of the message is compared; the reason that follows it in brackets is
        // left open.
        QVERIFY(readFile(data.paths().logFile()).contains("Pass phrase: the built-in setting"));
        QVERIFY(opensWith(data.path(), VaultPassPhrase::builtIn()));
        QVERIFY(runQuilltide(bare.environment(), data.path(), {"keys", "list"})
                    .out.contains("openai\tset\n"));
    }

private:
    // Made in initTestCase; gives the tests their environment and direct access to the stored
    // secrets.
    std::unique_ptr<SecretServiceSession> m_keyring;
};

// A QCoreApplication is enough, so the test runs without a display.
QTEST_GUILESS_MAIN(TestKeyringVault)
#include "tst_keyringvault.moc"
