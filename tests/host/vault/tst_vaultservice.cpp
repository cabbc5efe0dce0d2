/*
 * Drives the vault service and the classes beneath it against real files in temporary directories,
 * and judges them by file bytes, permissions and error texts. A vault is opened, given a client
 * and records, and then saved; until the save, changes live in the service's memory. A second
 * service on the same salt file therefore shows what really reached the disk. await() gives the
 * result of a call that should succeed, errorOf() the message of one that should fail. Several
 * tests start from the same small sample vault and then damage, reseal, move or lock its file.
 */
#include "awaittask.h"
#include "tempdatadir.h"

#include "host/error.h"
#include "host/vault/sodiumsecret.h"
#include "host/vault/sodiumvaultservice.h"
#include "host/vault/vaultcontents.h"
#include "host/vault/vaultdiskio.h"
#include "host/vault/vaultfile.h"
#include "host/vault/vaultkeyderivation.h"
#include "host/vault/vaultpassphrase.h"
#include "host/vault/vaultsalt.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTest>

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace quilltide;
using namespace quilltide::test;

namespace {

const QByteArray kPassPhrase = QByteArrayLiteral("amber-willow-sparrows");
const QByteArray kClient = QByteArrayLiteral("quilltide-client");
// Cheap limits where a test opens many files; the standard ones are covered separately.
const VaultKeyDerivation::Limits kFast{1, 8};

// A file that cannot be opened reads as empty, so tests that care about the difference also check
// that the file exists.
QByteArray readFile(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Replaces the whole content. A short write counts as failure, so a test does not go on with half
// a file.
bool writeFile(const QString &path, const QByteArray &bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QFile::Permissions ownerOnly() {
    return QFile::ReadOwner | QFile::WriteOwner;
}

QFile::Permissions permissionsOf(const QString &path) {
    // Qt adds the "user" bits that mirror the owner's; compare the owner/group/other bits.
    return QFileInfo(path).permissions() & (QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                            QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                            QFile::ReadOther | QFile::WriteOther | QFile::ExeOther);
}

// These two texts mean that the vault's bytes or its key are wrong. Errors about the salt file or
// about reading must contain neither, and several tests below check just that.
bool isCorruptionText(const QString &message) {
    return message.contains(QLatin1StringView("BadFileKey")) ||
           message.contains(QLatin1StringView("failed to decode/decrypt"));
}

// A vault with a client and two records, saved with `limits`; answers the file's bytes.
QByteArray writeSampleVault(const TempDataDir &data, VaultKeyDerivation::Limits limits) {
    // Needs a directory without a vault, because createClient() refuses a name that already
    // exists. The salt file is made on the way, so later services in the same directory derive the
    // same key from kPassPhrase.
    SodiumVaultService service(data.paths().saltFile(), limits);
    const QString path = data.paths().vaultFile();
    await(service.open(path, kPassPhrase));
    await(service.createClient(path, kClient));
    await(service.writeRecord(path, kClient, "api_key_openai", "sk-first"));
    await(service.writeRecord(path, kClient, "api_key_groq", "gsk-second"));
    await(service.save(path));
    return readFile(path);
}

} // namespace

// Tests that touch files make their own TempDataDir, so they can run alone or in another order.
class TestVaultService final : public QObject {
    Q_OBJECT

private slots:
    void missingFileOpensEmptyAndSaveRoundTrips() {
        TempDataDir data;
        const QString path = data.paths().vaultFile();
        const QString saltPath = data.paths().saltFile();
        {
            // The inner scope destroys this service before the file is opened again, so the second
            // half can get its data from the disk alone.
            SodiumVaultService service(saltPath, VaultKeyDerivation::standard());
            await(service.open(path, kPassPhrase));
            // Opening a missing vault starts an empty one in memory and writes nothing in its
            // place.
            QVERIFY(!QFileInfo::exists(path));
            // The first key derivation made the salt.
            QCOMPARE(permissionsOf(saltPath), ownerOnly());
            // The salt is stored as text: 32 lower-case hexadecimal digits for 16 bytes, then a
            // line feed.
            QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{32}\n$"))
                        .match(QString::fromLatin1(readFile(saltPath)))
                        .hasMatch());

            // The vault is open but has no client yet, which is a different error from a vault
            // that is not open.
            QVERIFY(errorOf(service.loadClient(path, kClient)).contains("does not exist"));
            QVERIFY(errorOf(service.readRecord(path, kClient, "k")).contains("does not exist"));
            await(service.createClient(path, kClient));
            QVERIFY(errorOf(service.createClient(path, kClient)).contains("already exists"));
            await(service.writeRecord(path, kClient, "api_key_openai", "sk-one"));
            // Writing the same key again replaces the value; "sk-two" is what must come back after
            // reopening.
            await(service.writeRecord(path, kClient, "api_key_openai", "sk-two"));
            await(service.writeRecord(path, kClient, "api_key_groq", QByteArray()));
            QVERIFY(!QFileInfo::exists(path));
            await(service.save(path));
        }
        QCOMPARE(permissionsOf(path), ownerOnly());
        // No temporary file is left beside the vault; the lock file saves take turns on stays.
        QCOMPARE(QDir(data.path()).entryList(QDir::Files | QDir::Hidden),
                 (QStringList{QStringLiteral("salt.txt"), QStringLiteral("vault.hold"),
                              QStringLiteral("vault.hold.lock")}));
        QCOMPARE(permissionsOf(path + QStringLiteral(".lock")), ownerOnly());

        // No limits are given here; the header of the file says which ones its key was derived
        // with.
        SodiumVaultService reopened(saltPath);
        await(reopened.open(path, kPassPhrase));
        await(reopened.loadClient(path, kClient));
        QCOMPARE(await(reopened.readRecord(path, kClient, "api_key_openai")),
                 std::optional<QByteArray>("sk-two"));
        // A zero-byte record exists and is empty; an absent one is nothing.
        const auto empty = await(reopened.readRecord(path, kClient, "api_key_groq"));
        QVERIFY(empty.has_value() && empty->isEmpty());
        QCOMPARE(await(reopened.readRecord(path, kClient, "api_key_vercel")), std::nullopt);
    }

    // The error must come before anything is written: a refused save leaves no file behind.
    void operationsNeedAnOpenVault() {
        TempDataDir data;
        SodiumVaultService service(data.paths().saltFile(), kFast);
        const QString path = data.paths().vaultFile();
        QVERIFY(errorOf(service.createClient(path, kClient)).contains("is not open"));
        QVERIFY(errorOf(service.save(path)).contains("is not open"));
        QVERIFY(!QFileInfo::exists(path));
    }

    void fileHoldsNoPlaintextAndEverySaveHasAFreshNonce() {
        TempDataDir data;
        SodiumVaultService service(data.paths().saltFile(), kFast);
        const QString path = data.paths().vaultFile();
        const QByteArray marker = QByteArrayLiteral("MARKER-sk-9f8e7d6c");
        await(service.open(path, kPassPhrase));
        await(service.createClient(path, kClient));
        await(service.writeRecord(path, kClient, "api_key_openai", marker));
        await(service.save(path));
        // Both saves hold the same contents, so differences between the two files come from the
        // encryption and not from the data.
        const QByteArray first = readFile(path);
        await(service.save(path));
        const QByteArray second = readFile(path);

        for (const QByteArray &file : {first, second}) {
            QVERIFY(!file.contains(marker));
            QVERIFY(!file.contains("MARKER"));
            QVERIFY(!file.contains("api_key_openai"));
            QVERIFY(file.startsWith("QLTVAULT\x01\x02"));
        }
        // Equal contents give equal lengths, since the nonce and the authentication tag have fixed
        // sizes.
        QCOMPARE(first.size(), second.size());
        // In a version 1 file the header takes 18 bytes and the nonce the next 24, so the
        // ciphertext starts at 18 + 24 = 42. A repeated nonce under the same key would let two
        // saves be compared with each other.
        QVERIFY(first.mid(18, 24) != second.mid(18, 24));
        QVERIFY(first.mid(42) != second.mid(42));
    }

    void anotherPassPhraseOrSaltIsABadKey() {
        TempDataDir data;
        writeSampleVault(data, kFast);
        const QString path = data.paths().vaultFile();

        SodiumVaultService service(data.paths().saltFile(), kFast);
        // The right salt with the wrong pass phrase. The key is derived from both, so changing
        // either gives the same error.
        QVERIFY(errorOf(service.open(path, "another-pass-phrase")).contains("BadFileKey"));

        // A well-formed salt, 32 hexadecimal digits, but not the one the vault was made with. A
        // malformed one would be reported as a salt file error instead.
        QVERIFY(writeFile(data.paths().saltFile(), QByteArray(32, 'a') + '\n'));
        QVERIFY(errorOf(service.open(path, kPassPhrase)).contains("BadFileKey"));
        // A failed open leaves no vault open.
        QVERIFY(errorOf(service.loadClient(path, kClient)).contains("is not open"));
    }

    void everyAlteredByteIsRecognised() {
        TempDataDir data;
        const QByteArray original = writeSampleVault(data, kFast);
        const QString path = data.paths().vaultFile();
        SodiumVaultService service(data.paths().saltFile(), kFast);

        // Flips the lowest bit of one byte at a time, through header, nonce, ciphertext and tag.
        // At index 8 this turns version 1 into 0, so the error for version 0 must also carry one
        // of the corruption texts.
        for (qsizetype i = 0; i < original.size(); ++i) {
            QByteArray altered = original;
            altered[i] = static_cast<char>(altered.at(i) ^ 0x01);
            QVERIFY(writeFile(path, altered));
            const QString message = errorOf(service.open(path, kPassPhrase));
            QVERIFY2(isCorruptionText(message),
                     qPrintable(QStringLiteral("byte %1: %2").arg(i).arg(message)));
        }

        struct Case {
            const char *name;
            QByteArray bytes;
            const char *expected;
        };
        // Anything under 58 bytes, 42 of header and nonce plus a 16-byte tag, cannot be a vault,
        // hence the cuts at 8, 42 and 57. One byte cut from or added to a full file still leaves
        // enough to try, so there the key check fails. The 95-byte SQLite case is long enough and
        // fails on its first bytes. For version zero the byte is built as QByteArray(1, '\0'),
        // because the literal "\0" would count as empty and remove the byte instead of replacing
        // it.
        const QList<Case> cases{
            {"empty", QByteArray(), "failed to decode/decrypt"},
            {"magic only", original.left(8), "failed to decode/decrypt"},
            {"header only", original.left(42), "failed to decode/decrypt"},
            {"one short of a tag", original.left(57), "failed to decode/decrypt"},
            {"last byte cut", original.chopped(1), "BadFileKey"},
            {"byte appended", original + 'x', "BadFileKey"},
            {"another format", "SQLite format 3" + QByteArray(80, '\0'),
             "failed to decode/decrypt"},
            {"future version", QByteArray(original).replace(8, 1, "\x03"),
             "written by a newer version of Quilltide"},
            {"version zero", QByteArray(original).replace(8, 1, QByteArray(1, '\0')),
             "version 0 is not supported"},
            {"huge memory limit", QByteArray(original).replace(14, 4, "\xff\xff\xff\x7f"),
             "key derivation settings"},
        };
        for (const Case &c : cases) {
            QVERIFY(writeFile(path, c.bytes));
            const QString message = errorOf(service.open(path, kPassPhrase));
            QVERIFY2(message.contains(QLatin1StringView(c.expected)),
                     qPrintable(QStringLiteral("%1: %2").arg(c.name, message)));
        }

        // With the original bytes back, the same service opens the vault, so the many failed
        // attempts left nothing behind in it.
        QVERIFY(writeFile(path, original));
        await(service.open(path, kPassPhrase));
        QCOMPARE(await(service.readRecord(path, kClient, "api_key_groq")),
                 std::optional<QByteArray>("gsk-second"));
    }

    // A vault sealed by the keyring says so in a version 2 header, which reading and saving
    // keep; without the flag the file stays version 1, as earlier releases wrote it.
    void keyringSealIsRecordedInTheFile() {
        TempDataDir data;
        const QString path = data.paths().vaultFile();
        writeSampleVault(data, kFast);
        SodiumVaultService service(data.paths().saltFile(), kFast);
        // Asked before open(), so the answer comes from the file's header and needs no pass
        // phrase.
        QVERIFY(!await(service.isSealedByKeyring(path)));
        await(service.open(path, kPassPhrase));
        // Changes the open vault in memory; the header on disk follows at the next save.
        await(service.setSealedByKeyring(path, true));
        await(service.save(path));
        const QByteArray sealed = readFile(path);
        QCOMPARE(sealed.at(8), char(2));
        // The flags take one extra byte in the header. The comparison vault holds the same client
        // and records, so that byte is the whole difference in length.
        QCOMPARE(sealed.size(), writeSampleVault(TempDataDir(), kFast).size() + 1);
        QVERIFY(await(service.isSealedByKeyring(path)));

        // Another process reads it, saves a key: the flag stays.
        {
            // Nobody tells this service about the flag. It has to pick it up from the header on
            // open and write it back on save.
            SodiumVaultService other(data.paths().saltFile(), kFast);
            await(other.open(path, kPassPhrase));
            await(other.writeRecord(path, kClient, "api_key_vercel", "v"));
            await(other.save(path));
        }
        QVERIFY(await(service.isSealedByKeyring(path)));
        // Opening a path that is already open loads the file afresh; the copy in memory did not
        // have the record the other service wrote.
        await(service.open(path, kPassPhrase));
        QCOMPARE(await(service.readRecord(path, kClient, "api_key_vercel")),
                 std::optional<QByteArray>("v"));

        // As in the version 1 test, but here flipping the bit at index 8 turns version 2 into 3.
        // That is reported as a newer version, so this text is accepted as well.
        for (qsizetype i = 0; i < sealed.size(); ++i) {
            QByteArray altered = sealed;
            altered[i] = static_cast<char>(altered.at(i) ^ 0x01);
            QVERIFY(writeFile(path, altered));
            const QString message = errorOf(service.open(path, kPassPhrase));
            QVERIFY2(isCorruptionText(message) || message.contains(QLatin1StringView("newer")),
                     qPrintable(QStringLiteral("byte %1: %2").arg(i).arg(message)));
        }
        // Flags this build does not know: a later release's vault, never a damaged one.
        QVERIFY(writeFile(path, QByteArray(sealed).replace(18, 1, "\x03")));
        QVERIFY(errorOf(service.open(path, kPassPhrase))
                    .contains(QLatin1StringView("written by a newer version")));
        // For flags it does not know the query answers false and does not throw, unlike open().
        QVERIFY(!await(service.isSealedByKeyring(path)));

        QVERIFY(writeFile(path, sealed));
        // The last open() failed, so the restored file must be opened again before its flag can be
        // changed.
        await(service.open(path, kPassPhrase));
        await(service.setSealedByKeyring(path, false));
        await(service.writeRecord(path, kClient, "api_key_openai", "sk-third"));
        await(service.save(path));
        // Clearing the flag takes the file back to version 1, so the extra byte goes too.
        QCOMPARE(readFile(path).at(8), char(1));
        QVERIFY(!await(service.isSealedByKeyring(path)));
    }

    void headerLimitsOpenOlderVaults() {
        TempDataDir data;
        writeSampleVault(data, kFast);
        // A service whose new vaults use the standard limits still opens one made with others,
        // and keeps that vault's limits when it saves it again.
        SodiumVaultService service(data.paths().saltFile(), VaultKeyDerivation::standard());
        const QString path = data.paths().vaultFile();
        await(service.open(path, kPassPhrase));
        await(service.writeRecord(path, kClient, "api_key_vercel", "v"));
        await(service.save(path));
        // The header can be read without the key. It must still show {1, 8}, although the service
        // that saved it was set up with the standard limits.
        QCOMPARE(VaultFile::readHeader(readFile(path)).limits, kFast);
    }

    void saltIsKeptAndNeverReplaced() {
        TempDataDir data;
        const QString saltPath = data.paths().saltFile();
        const QByteArray first = VaultSalt::readOrCreate(saltPath);
        QCOMPARE(first.size(), VaultSalt::kBytes);
        // The second call finds the file and returns the same bytes. A new salt here would make
        // existing vaults unreadable, since their keys depend on it.
        QCOMPARE(VaultSalt::readOrCreate(saltPath), first);
        // Returns false for an existing file and leaves it as it was, which the next line confirms
        // by reading the salt again.
        QVERIFY(!VaultDiskIo::createExclusively(saltPath, "replacement"));
        QCOMPARE(VaultSalt::readOrCreate(saltPath), first);
        // Surrounding white space is allowed; the digits are what counts.
        QVERIFY(writeFile(saltPath, "  " + first.toHex().toUpper() + "\r\n"));
        QCOMPARE(VaultSalt::readOrCreate(saltPath), first);
    }

    // Each row breaks one rule of the 32-digit form. The 34 digits would decode cleanly to 17
    // bytes, so just the length gives them away. The binary row has the 16 bytes of a real salt,
    // but raw instead of as digits.
    void malformedOrUnreadableSaltIsAnErrorAndStays_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("short") << QByteArray(31, 'a');
        QTest::newRow("long") << QByteArray(34, 'a');
        QTest::newRow("not hex") << QByteArray(32, 'g');
        QTest::newRow("two lines") << QByteArray(QByteArray(32, 'a') + "\n" + QByteArray(32, 'b'));
        QTest::newRow("binary") << QByteArray(16, '\x01');
    }

    // The vault itself is intact here. Calling it corrupt would send a good file to recovery, so
    // the error has to name the salt file, and both files must keep their bytes.
    void malformedOrUnreadableSaltIsAnErrorAndStays() {
        QFETCH(QByteArray, content);
        TempDataDir data;
        const QByteArray vault = writeSampleVault(data, kFast);
        const QString saltPath = data.paths().saltFile();
        QVERIFY(writeFile(saltPath, content));

        SodiumVaultService service(saltPath, kFast);
        const QString message = errorOf(service.open(data.paths().vaultFile(), kPassPhrase));
        QVERIFY2(message.contains(QLatin1StringView("salt file")) &&
                     message.contains(QLatin1StringView("malformed")),
                 qPrintable(message));
        // Neither text the recovery acts on: the vault must survive a bad salt file.
        QVERIFY(!isCorruptionText(message));
        QCOMPARE(readFile(saltPath), content);
        QCOMPARE(readFile(data.paths().vaultFile()), vault);
    }

    void unreadableFilesAreNotCorruption() {
        TempDataDir data;
        SodiumVaultService service(data.paths().saltFile(), kFast);
        const QString path = data.paths().vaultFile();

        // A folder in the vault's place exists but cannot be read as a file, which gives a read
        // error that does not depend on permissions and so also works for root.
        QVERIFY(QDir().mkpath(path));
        QString message = errorOf(service.open(path, kPassPhrase));
        QVERIFY2(message.contains(QLatin1StringView("Failed to read")), qPrintable(message));
        QVERIFY(!isCorruptionText(message));
        // Clears the way for the second half, where the vault must be missing and the salt is what
        // cannot be read.
        QVERIFY(QDir().rmdir(path));

        // The vault file stays away here: without its salt it would be set aside instead.
        QFile::remove(data.paths().saltFile());
        // Makes salt.txt a folder with something in it, so it can be neither read nor created as a
        // file.
        QVERIFY(QDir().mkpath(data.paths().saltFile() + QStringLiteral("/inside")));
        message = errorOf(service.open(path, kPassPhrase));
        QVERIFY2(message.contains(QLatin1StringView("salt.txt")), qPrintable(message));
        QVERIFY(!isCorruptionText(message));
    }

    void failedSaveKeepsTheOldFileAndNoLeftovers() {
        TempDataDir data;
        const QByteArray original = writeSampleVault(data, kFast);
        const QString path = data.paths().vaultFile();
        SodiumVaultService service(data.paths().saltFile(), kFast);
        await(service.open(path, kPassPhrase));
        await(service.writeRecord(path, kClient, "api_key_openai", "sk-new"));

        // A folder in the vault's place cannot be renamed over.
        const QString aside = path + QStringLiteral(".kept");
        // Moves the good vault away under another name, so that its bytes can still be compared
        // after the failed save.
        QVERIFY(QFile::rename(path, aside));
        QVERIFY(QDir().mkpath(path + QStringLiteral("/blocker")));
        const QString message = errorOf(service.save(path));
        QVERIFY2(message.startsWith(QLatin1StringView("Failed to write")), qPrintable(message));
        // Folders are not listed, so the blocker does not appear. A temporary file left by the
        // failed save would, as hidden files are included.
        QCOMPARE(QDir(data.path()).entryList(QDir::Files | QDir::Hidden),
                 (QStringList{QStringLiteral("salt.txt"), QStringLiteral("vault.hold.kept"),
                              QStringLiteral("vault.hold.lock")}));
        QCOMPARE(readFile(aside), original);
    }

    // Works on the plaintext layer alone, without files or encryption. Adding a client twice, or
    // setting a record for an unknown client, answers false and does not throw.
    void contentsRoundTripAndRejectMalformedPlaintext() {
        VaultContents contents;
        QVERIFY(contents.addClient("b"));
        QVERIFY(contents.addClient("a"));
        QVERIFY(!contents.addClient("a"));
        QVERIFY(contents.setRecord("a", "k1", SodiumSecret::copyOf(QByteArray("v1"))));
        // A default SodiumSecret is an empty value. The record must still exist after parsing, as
        // a zero-byte record differs from an absent one.
        QVERIFY(contents.setRecord("a", "k2", SodiumSecret()));
        QVERIFY(!contents.setRecord("missing", "k", SodiumSecret()));
        const SodiumSecret plaintext = contents.serialize();
        const QByteArray bytes = plaintext.toByteArray();

        const VaultContents parsed = VaultContents::parse(
            reinterpret_cast<const unsigned char *>(bytes.constData()), bytes.size());
        QVERIFY(parsed.hasClient("a") && parsed.hasClient("b"));
        QCOMPARE(parsed.record("a", "k1")->toByteArray(), QByteArray("v1"));
        QVERIFY(parsed.record("a", "k2")->isEmpty());
        QCOMPARE(parsed.recordCount(), std::size_t(2));
        // Parsing and serialising again gives the same bytes, so nothing is lost or reordered on
        // the way.
        QCOMPARE(parsed.serialize().toByteArray(), bytes);

        // Four bytes in the machine's own byte order, the form the counts and lengths have in the
        // plaintext.
        const auto word = [](quint32 value) {
            return QByteArray(reinterpret_cast<const char *>(&value), 4);
        };
        // The layout is a client count, then for each client a name length, the name and a record
        // count, then for each record a key length, the key, a value length and the value. In the
        // overrun case the value claims 99 bytes where one is left. The two 0xffffffff counts must
        // be refused because the bytes run out, not answered with a huge allocation.
        const QList<QByteArray> malformed{
            QByteArray(),
            word(1),                                                            // client missing
            word(1) + word(1) + "a" + word(0) + "x",                            // trailing byte
            word(2) + word(1) + "a" + word(0) + word(1) + "a" + word(0),        // duplicate client
            word(1) + word(1) + "a" + word(1) + word(1) + "k" + word(99) + "v", // value overruns
            word(1) + word(1) + "a" + word(0xffffffffu), // count beyond the bytes
            word(0xffffffffu),                           // likewise
        };
        for (const QByteArray &input : malformed) {
            try {
                VaultContents::parse(reinterpret_cast<const unsigned char *>(input.constData()),
                                     input.size());
                QFAIL(qPrintable("accepted " + input.toHex()));
            } catch (const Error &error) {
                QVERIFY(error.message().contains("failed to decode/decrypt"));
            }
        }
    }

    void guardedMemoryWorksWithoutMemoryLocking() {
        // With nothing lockable, libsodium's allocations still succeed (only swap protection
        // is lost): check that in a child that may not lock a single page.
        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            // A process with CAP_IPC_LOCK may lock memory whatever its limit, so the limit below
            // would have no effect for root unless this is dropped first. Version 3 of the
            // interface uses two data entries, and process ID 0 means the caller itself.
            __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
            __user_cap_data_struct caps[2]{};
            ::syscall(SYS_capget, &header, caps);
            caps[0].effective &= ~(1u << CAP_IPC_LOCK);
            ::syscall(SYS_capset, &header, caps);
            const rlimit none{0, 0};
            ::setrlimit(RLIMIT_MEMLOCK, &none);
            // The child cannot report through QTest, so its exit status speaks for it: 0 when the
            // secret came back, 2 when it differed, 3 when something threw. It leaves by _exit(),
            // which skips the exit handlers and buffered output it inherited from the parent.
            int status = 1;
            try {
                const SodiumSecret key =
                    VaultKeyDerivation::derive(kPassPhrase, QByteArray(16, 's'), kFast);
                VaultContents contents;
                contents.addClient(kClient);
                contents.setRecord(kClient, "k", SodiumSecret::copyOf(QByteArray("secret")));
                const QByteArray file = VaultFile::encrypt(contents.serialize(), key, kFast);
                const SodiumSecret plaintext = VaultFile::decrypt(file, key);
                // Stays in scope while the contents are parsed, since parse() reads straight from
                // the pointer it gives out.
                const SodiumSecret::ReadAccess access(plaintext);
                const VaultContents back = VaultContents::parse(access.data(), access.size());
                status = back.record(kClient, "k")->toByteArray() == "secret" ? 0 : 2;
            } catch (...) {
                status = 3;
            }
            ::_exit(status);
        }
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        // False when a signal ended the child, for example a crash on guarded memory; the exit
        // status is meaningful only after this check.
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), 0);
    }

    void resealCarriesEveryRecordToTheNewKeyAndDropsTheKeptCopy() {
        TempDataDir data;
        const QString path = data.paths().vaultFile();
        const QString keepAs = path + QStringLiteral(".pre-keyring");
        const QByteArray before = writeSampleVault(data, kFast);
        SodiumVaultService service(data.paths().saltFile(), kFast);
        await(service.open(path, kPassPhrase));
        // Reads the file with the current key and writes it again under the new one. keepAs names
        // the copy of the old file, which must be gone once the reseal has succeeded.
        await(service.reseal(path, "new-secret", keepAs));

        QVERIFY(!QFileInfo::exists(keepAs));
        QVERIFY(readFile(path) != before);
        QCOMPARE(permissionsOf(path), ownerOnly());
        // The open copy goes on under the new key: a later save is readable with it.
        await(service.writeRecord(path, kClient, "api_key_vercel", "vk-third"));
        await(service.save(path));

        SodiumVaultService other(data.paths().saltFile(), kFast);
        // The old pass phrase must stop working, otherwise the reseal would have changed just the
        // copy in memory.
        QVERIFY(errorOf(other.open(path, kPassPhrase)).contains("BadFileKey"));
        await(other.open(path, "new-secret"));
        QCOMPARE(await(other.readRecord(path, kClient, "api_key_openai")),
                 std::optional<QByteArray>("sk-first"));
        QCOMPARE(await(other.readRecord(path, kClient, "api_key_groq")),
                 std::optional<QByteArray>("gsk-second"));
        QCOMPARE(await(other.readRecord(path, kClient, "api_key_vercel")),
                 std::optional<QByteArray>("vk-third"));
    }

    void resealThatCannotReadTheFileChangesNothing() {
        TempDataDir data;
        const QString path = data.paths().vaultFile();
        const QString keepAs = path + QStringLiteral(".pre-keyring");
        writeSampleVault(data, kFast);
        SodiumVaultService service(data.paths().saltFile(), kFast);
        await(service.open(path, kPassPhrase));
        // Another process sealed the file with another pass phrase meanwhile.
        {
            // Shares the salt file but has its own open copy, so the first service does not notice
            // that its key has gone out of date.
            SodiumVaultService elsewhere(data.paths().saltFile(), kFast);
            await(elsewhere.open(path, kPassPhrase));
            await(elsewhere.reseal(path, "someone-else", keepAs));
        }
        const QByteArray theirs = readFile(path);
        // The first service still holds the old key and cannot read what is now on disk. It must
        // give up there, because writing its own copy would destroy the other's vault.
        QVERIFY(errorOf(service.reseal(path, "new-secret", keepAs)).contains("BadFileKey"));
        QCOMPARE(readFile(path), theirs);
        QVERIFY(!QFileInfo::exists(keepAs));

        // Without a file there is nothing to carry over: only the key changes.
        TempDataDir empty;
        const QString emptyPath = empty.paths().vaultFile();
        SodiumVaultService fresh(empty.paths().saltFile(), kFast);
        await(fresh.open(emptyPath, kPassPhrase));
        // With no file the reseal writes none. The later save uses the new key, as the reader
        // below proves by opening the file with it.
        await(fresh.reseal(emptyPath, "new-secret", emptyPath + QStringLiteral(".pre-keyring")));
        QVERIFY(!QFileInfo::exists(emptyPath));
        await(fresh.createClient(emptyPath, kClient));
        await(fresh.save(emptyPath));
        SodiumVaultService reader(empty.paths().saltFile(), kFast);
        await(reader.open(emptyPath, "new-secret"));
        await(reader.loadClient(emptyPath, kClient));
    }

    // Copies of vaults with keys are never pushed out by copies of empty vaults; the same
    // bytes are kept once; the newest copy with keys can be put back.
    void keptCopiesWithRecordsOutliveEmptyOnes() {
        TempDataDir data;
        const QString path = data.paths().vaultFile();
        const QByteArray withKeys = writeSampleVault(data, kFast);
        SodiumVaultService service(data.paths().saltFile(), kFast);
        // Makes a copy and returns its path; the vault itself stays where it is.
        const QString first = await(service.keepUnreadableCopy(path));
        QCOMPARE(readFile(first), withKeys);
        // The bytes have not changed, so the existing copy's path comes back and no second one is
        // made.
        QCOMPARE(await(service.keepUnreadableCopy(path)), first);

        // Ten empty vaults, each replaced in turn after its copy was kept.
        QString newestEmpty;
        for (int i = 0; i < 10; ++i) {
            // With the file gone, the next open starts an empty vault under a new pass phrase.
            // Each round thus yields different bytes, and so a copy of its own.
            QVERIFY(QFile::remove(path));
            const QByteArray passPhrase = "empty-" + QByteArray::number(i);
            await(service.open(path, passPhrase));
            await(service.createClient(path, kClient));
            await(service.save(path));
            newestEmpty = await(service.keepUnreadableCopy(path));
        }
        const QStringList copies =
            QDir(data.path()).entryList({QStringLiteral("vault.hold.corrupt-*")}, QDir::Files);
        // Eleven copies were made and four remain: the one with keys and three of empty vaults.
        // The limit therefore falls on the empty ones, and the newest of them is still there.
        QCOMPARE(copies.size(), 4);
        QCOMPARE(readFile(first), withKeys);
        QVERIFY(QFileInfo::exists(newestEmpty));
        // Lists just the copies that hold records, so the three empty ones are left out.
        QCOMPARE(await(service.keptCopies(path)), QStringList{first});

        // Restoring sets the current (empty) vault aside and brings the keys back.
        const QByteArray current = readFile(path);
        // Returns the new path of the vault that was in place. The kept copy moves back rather
        // than being copied, so its old name is gone afterwards.
        const QString aside = await(service.restoreKeptCopy(path, first));
        QCOMPARE(readFile(aside), current);
        QCOMPARE(readFile(path), withKeys);
        QVERIFY(!QFileInfo::exists(first));
        // The restored bytes belong to the original pass phrase; the service last used "empty-9"
        // for this path.
        await(service.open(path, kPassPhrase));
        QCOMPARE(await(service.readRecord(path, kClient, "api_key_groq")),
                 std::optional<QByteArray>("gsk-second"));
        // Only a kept copy may be put back.
        QVERIFY(errorOf(service.restoreKeptCopy(path, data.paths().saltFile()))
                    .contains("is not a kept copy"));
        QCOMPARE(readFile(path), withKeys);
    }

    // A lock another process keeps is waited for a bounded time, then reported by name.
    void aLockHeldElsewhereIsWaitedForABoundedTime() {
        TempDataDir data;
        const QString path = data.paths().vaultFile();
        // flock() locks belong to the open file and not to the process, so this second descriptor
        // blocks WriteLock just as another process would.
        const int holder = ::open(QFile::encodeName(path + QStringLiteral(".lock")).constData(),
                                  O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        QVERIFY(holder >= 0);
        QCOMPARE(::flock(holder, LOCK_EX), 0);
        QElapsedTimer waited;
        waited.start();
        QString failure;
        try {
            const VaultDiskIo::WriteLock lock(path, std::chrono::milliseconds(300));
        } catch (const Error &error) {
            failure = error.message();
        }
        QCOMPARE(failure, QStringLiteral("the key vault is busy in another Quilltide"));
        // At least the 300 ms asked for must pass before giving up. The upper bound is wide, so a
        // slow machine does not fail the test.
        QVERIFY(waited.elapsed() >= 300 && waited.elapsed() < 5000);
        ::close(holder);
        // Closing the descriptor released the lock, so taking it now must succeed; an exception
        // here would fail the test.
        const VaultDiskIo::WriteLock lock(path, std::chrono::milliseconds(300));
    }

    void setAsideKeepsTheBytesUnderANewName() {
        TempDataDir data;
        const QString path = data.paths().vaultFile();
        const QByteArray before = writeSampleVault(data, kFast);
        SodiumVaultService service(data.paths().saltFile(), kFast);
        await(service.open(path, kPassPhrase));
        const QString aside = await(service.setAside(path));
        // The name ends in a number, and the file is renamed within its own folder.
        QVERIFY2(QRegularExpression(QStringLiteral("/vault\\.hold\\.set-aside-[0-9]+$"))
                     .match(aside)
                     .hasMatch(),
                 qPrintable(aside));
        QCOMPARE(readFile(aside), before);
        QCOMPARE(permissionsOf(aside), ownerOnly());
        QVERIFY(!QFileInfo::exists(path));
        // Setting aside also closes the vault. Otherwise this save would put the old contents back
        // at the path just cleared.
        QVERIFY(errorOf(service.save(path)).contains("is not open"));
        // A second set-aside has no file to move and never touches the first.
        QCOMPARE(await(service.setAside(path)), QString());
        QCOMPARE(readFile(aside), before);
    }

    void passPhraseIsASettingTheEnvironmentOverrides() {
        const QByteArray previous = qgetenv("QUILLTIDE_VAULT_PASSPHRASE");
        // The variable must be gone before the first call, or a value from the surroundings would
        // hide the configured pass phrase.
        qunsetenv("QUILLTIDE_VAULT_PASSPHRASE");
        const QByteArray configured = VaultPassPhrase::configured();
        QCOMPARE(configured.size(), 21);
        QVERIFY(QRegularExpression(QStringLiteral("^[a-z]+(-[a-z]+)+$"))
                    .match(QString::fromLatin1(configured))
                    .hasMatch());
        qputenv("QUILLTIDE_VAULT_PASSPHRASE", "set-at-run-time");
        QCOMPARE(VaultPassPhrase::configured(), QByteArray("set-at-run-time"));
        // Set but empty counts the same as not set, so an empty variable cannot lead to an empty
        // pass phrase.
        qputenv("QUILLTIDE_VAULT_PASSPHRASE", "");
        QCOMPARE(VaultPassPhrase::configured(), configured);
        // qgetenv() gives an empty array both for an unset and for an empty variable. Removing it
        // suits both, as the check above shows that they mean the same.
        if (previous.isEmpty())
            qunsetenv("QUILLTIDE_VAULT_PASSPHRASE");
        else
            qputenv("QUILLTIDE_VAULT_PASSPHRASE", previous);
    }
};

// Runs on a QCoreApplication and needs no display. The .moc include below belongs to the Q_OBJECT
// class defined in this source file.
QTEST_GUILESS_MAIN(TestVaultService)
#include "tst_vaultservice.moc"
