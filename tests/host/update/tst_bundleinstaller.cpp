/*
 * Drives BundleInstaller over real folders and archives to show that an update either replaces the
 * installed bundle as a whole or leaves it as it was. A test describes an archive as a list of
 * Entry values, usually bundle() plus a troublesome addition, has writeArchive write it, and
 * installs it with options() that point into m_dir. init() puts back an old bundle before each
 * test and data row. Its program prints "old" and the update's prints "new", so running the
 * installed program tells which one is in place. Refusals arrive as Error and are mostly
 * recognised by a part of their message.
 */
#include "host/error.h"
#include "host/update/archivelibrary.h"
#include "host/update/bundleinstaller.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <archive.h>
#include <archive_entry.h>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

using namespace quilltide;

namespace {

// One archive member. The kind decides how writeArchive uses content; folders and devices ignore
// it. A symlink's target is relative to the link's own folder, while a hard link's target is a
// path within the archive.
struct Entry {
    enum class Kind { File, Folder, Symlink, Hardlink, Device };
    Kind kind = Kind::File;
    QByteArray name;
    QByteArray content; // the file's bytes, or a link's target
    int mode = 0644;
};

Entry file(const char *name, const QByteArray &content, int mode = 0644) {
    return {Entry::Kind::File, name, content, mode};
}
Entry folder(const char *name) {
    return {Entry::Kind::Folder, name, {}, 0755};
}
Entry linkEntry(const char *name, const char *target) {
    return {Entry::Kind::Symlink, name, target, 0777};
}

// A script that prints its word and a newline, so runProgram gives "old\n" or "new\n".
QByteArray program(const char *word) {
    return QByteArray("#!/bin/sh\necho ") + word + '\n';
}

// The stamp CPack writes into the relocatable archive only.
QByteArray stamp(const char *product = "com.quilltide.des") {
    // The contents list names the paths that belong to the bundle. The layout tests depend on it:
    // share/readme.txt is listed and accepted, while bin/othertool is not and makes the folder
    // count as shared.
    return QByteArray("{\"id\":\"") + product +
           "\",\"version\":\"0.3.0\",\"contents\":[\"bin\",\"bin/quilltide\",\"share\","
           "\"share/quilltide\",\"share/readme.txt\",\"share/big.bin\"]}";
}

// A bundle as CPack lays it out, whose program says which version it is.
QList<Entry> bundle(const char *word) {
    // The stamp has to stay the last entry, because the test of an unstamped bundle drops it with
    // removeLast(). The top folder carries the version, unlike the installed folder, so a good
    // install has to put the contents under the existing name.
    return {folder("quilltide-0.3.0-linux-x86_64/"),
            folder("quilltide-0.3.0-linux-x86_64/bin/"),
            file("quilltide-0.3.0-linux-x86_64/bin/quilltide", program(word), 0755),
            folder("quilltide-0.3.0-linux-x86_64/share/"),
            file("quilltide-0.3.0-linux-x86_64/share/readme.txt", "hello"),
            folder("quilltide-0.3.0-linux-x86_64/share/quilltide/"),
            file("quilltide-0.3.0-linux-x86_64/share/quilltide/bundle", stamp())};
}

// Written with libarchive, so that entries no tar tool would write can be made too.
void writeArchive(const QString &path, const QList<Entry> &entries, qsizetype truncateTo = -1) {
    // A failed QVERIFY in this helper marks the test as failed but returns only from the helper,
    // so the calling test runs on.
    archive *writer = archive_write_new();
    archive_write_add_filter_gzip(writer);
    archive_write_set_format_pax_restricted(writer);
    QVERIFY(archive_write_open_filename(writer, QFile::encodeName(path).constData()) == ARCHIVE_OK);
    for (const Entry &item : entries) {
        archive_entry *entry = archive_entry_new();
        archive_entry_set_pathname(entry, item.name.constData());
        archive_entry_set_perm(entry, mode_t(item.mode));
        switch (item.kind) {
        case Entry::Kind::File:
            archive_entry_set_filetype(entry, AE_IFREG);
            // The size has to be known before the header is written, because a tar header stores
            // it ahead of the data.
            archive_entry_set_size(entry, item.content.size());
            break;
        case Entry::Kind::Folder:
            archive_entry_set_filetype(entry, AE_IFDIR);
            break;
        case Entry::Kind::Symlink:
            archive_entry_set_filetype(entry, AE_IFLNK);
            archive_entry_set_symlink(entry, item.content.constData());
            break;
        case Entry::Kind::Hardlink:
            // A hard link is a regular file entry with a link target set; it carries no data of
            // its own.
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_hardlink(entry, item.content.constData());
            break;
        case Entry::Kind::Device:
            archive_entry_set_filetype(entry, AE_IFCHR);
            archive_entry_set_rdev(entry, makedev(1, 3));
            break;
        }
        QVERIFY(archive_write_header(writer, entry) == ARCHIVE_OK);
        if (item.kind == Entry::Kind::File && !item.content.isEmpty())
            archive_write_data(writer, item.content.constData(), size_t(item.content.size()));
        archive_entry_free(entry);
    }
    archive_write_close(writer);
    archive_write_free(writer);
    // Cutting happens after the archive was closed, so what remains is the start of a complete
    // archive. With a limit of 120000 and a file of 200000 bytes, the smaller value, 100000, is
    // used.
    if (truncateTo >= 0) {
        QFile out(path);
        QVERIFY(out.open(QIODevice::ReadWrite));
        QVERIFY(
            out.resize(qMin(truncateTo, out.size() / 2))); // at most half: surely inside the data
    }
}

// Installs, turning a refusal into a test failure that shows its message.
bool installed(const BundleInstaller &installer, const QString &archive) {
    try {
        installer.install(archive);
        return true;
    } catch (const Error &error) {
        qWarning("install failed: %s", qPrintable(error.message()));
        return false;
    }
}

// Creates missing parent folders and replaces the content of a file that already exists.
void writeFile(const QString &path, const QByteArray &content) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile out(path);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(content);
}

// Every path, type and byte under a folder, to show a refused install left it exactly so.
QByteArray treeChecksum(const QString &root) {
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // Hidden entries are included because unpacking folders start with a dot, and System includes
    // links whose target is missing. Links to folders are listed but not entered.
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    QStringList paths;
    while (it.hasNext())
        paths << it.next();
    // The iterator promises no order, so without sorting two equal trees could give different
    // sums.
    paths.sort();
    for (const QString &path : std::as_const(paths)) {
        const QFileInfo info(path);
        // The link test comes first because isDir() looks through a link and would report a linked
        // folder as a real one. The full path is hashed, so sums can be compared only for the same
        // root.
        hash.addData(QFile::encodeName(path) + (info.isSymLink() ? "L" : info.isDir() ? "D" : "F"));
        QFile in(path);
        // A link's target is not read, and a file that cannot be opened still counts with its path
        // and type.
        if (info.isFile() && !info.isSymLink() && in.open(QIODevice::ReadOnly))
            hash.addData(in.readAll());
    }
    return hash.result().toHex();
}

// A program that cannot start gives empty output, and one that hangs is given up after ten
// seconds, so the caller's comparison fails instead of blocking.
QByteArray runProgram(const QString &path) {
    QProcess process;
    process.start(path, {});
    process.waitForFinished(10000);
    return process.readAllStandardOutput();
}

} // namespace

// Lets lists of entries be stored in the test data tables. It has to stand outside any namespace
// and before the first use as a column type.
Q_DECLARE_METATYPE(Entry)

class TestBundleInstaller : public QObject {
    Q_OBJECT

private:
    // Lives as long as the test object, so files outside apps survive from one test to the next.
    // Archives are simply overwritten, but a leftover package list would change later results and
    // has to be removed by the test that wrote it.
    QTemporaryDir m_dir;
    QString m_apps;      // the folder that holds the installed bundle
    QString m_installed; // the installed bundle
    QString m_program;

    // The package folder is the test's own, so the machine's real package database has no say. The
    // elevator path names a file that is not created, so an unexpected request for more rights
    // cannot succeed.
    BundleInstaller::Options options() const {
        BundleInstaller::Options options;
        options.executablePath = m_program;
        options.dpkgInfoDir = m_dir.filePath(QStringLiteral("dpkg-info"));
        options.elevator = m_dir.filePath(QStringLiteral("no-elevation-expected"));
        return options;
    }

    // Hidden entries are asked for because the unpacking folders' names start with a dot.
    QStringList leftovers() const {
        return QDir(m_apps).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    }

    // Covers three places: the installed program still runs as before, nothing was left beside the
    // bundle, and nothing was written one level higher, where the name "escaped" would appear.
    void expectOldBundleUntouched() {
        QCOMPARE(runProgram(m_program), QByteArray("old\n"));
        QCOMPARE(leftovers(), QStringList{QStringLiteral("quilltide")});
        QVERIFY(!QFile::exists(m_dir.filePath(QStringLiteral("escaped"))));
    }

private Q_SLOTS:
    // Qt Test calls this before each test function and again before each data row, so a row never
    // sees the bundle an earlier one installed.
    void init() {
        QVERIFY(m_dir.isValid());
        m_apps = m_dir.filePath(QStringLiteral("apps"));
        QDir(m_apps).removeRecursively();
        m_installed = m_apps + QStringLiteral("/quilltide");
        m_program = m_installed + QStringLiteral("/bin/quilltide");
        QVERIFY(QDir().mkpath(m_installed + QStringLiteral("/bin")));
        QVERIFY(QDir().mkpath(m_dir.filePath(QStringLiteral("dpkg-info"))));
        QFile old(m_program);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write(program("old"));
        old.close();
        // Without the execute right runProgram could not start the script and would return
        // nothing.
        QVERIFY(old.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        // The stamp makes this folder count as a bundle; without it the installer refuses to touch
        // it.
        writeFile(m_installed + QStringLiteral("/share/quilltide/bundle"), stamp());
    }

    void installsByRename() {
        const QString archive = m_dir.filePath(QStringLiteral("good.tar.gz"));
        writeArchive(archive, bundle("new"));
        QVERIFY(installed(BundleInstaller(options()), archive));
        QCOMPARE(runProgram(m_program), QByteArray("new\n"));
        // The old bundle has no readme, so finding one shows that more than the program was
        // replaced.
        QVERIFY(QFile::exists(m_installed + QStringLiteral("/share/readme.txt")));
        // The old bundle and the unpacking folder are gone.
        QCOMPARE(leftovers(), QStringList{QStringLiteral("quilltide")});
    }

    void refusesUnsafeArchives_data() {
        QTest::addColumn<QList<Entry>>("entries");
        QTest::addColumn<qsizetype>("truncateTo");
        QTest::addColumn<QString>("failure");
        // The good entries come first, so the refusal falls after part of the bundle has been read
        // and whatever was unpacked has to go again.
        QList<Entry> parent = bundle("new");
        parent << file("quilltide-0.3.0-linux-x86_64/../../escaped", "x");
        QTest::newRow("dot-dot, after good files")
            << parent << qsizetype(-1) << "outside the bundle";
        QTest::newRow("absolute path") << QList<Entry>{file("/tmp/quilltide-escaped", "x")}
                                       << qsizetype(-1) << "outside the bundle";
        QList<Entry> link = bundle("new");
        // From share, the first step up reaches the bundle's top, the second the folder around it
        // and the third one level higher still.
        link << linkEntry("quilltide-0.3.0-linux-x86_64/share/up", "../../../escaped");
        QTest::newRow("symlink escaping") << link << qsizetype(-1) << "a link to outside";
        QList<Entry> absoluteLink = bundle("new");
        absoluteLink << linkEntry("quilltide-0.3.0-linux-x86_64/etc", "/etc");
        QTest::newRow("absolute symlink") << absoluteLink << qsizetype(-1) << "a link to outside";
        QList<Entry> hardlink = bundle("new");
        // This target is read from the archive's root, so a single step up already leaves it.
        hardlink << Entry{Entry::Kind::Hardlink, "quilltide-0.3.0-linux-x86_64/h", "../escaped",
                          0644};
        QTest::newRow("hard link escaping") << hardlink << qsizetype(-1) << "a link to outside";
        QList<Entry> device = bundle("new");
        device << Entry{Entry::Kind::Device, "quilltide-0.3.0-linux-x86_64/null", {}, 0666};
        QTest::newRow("device file") << device << qsizetype(-1) << "special file";
        // The archive is well formed and stays inside its folder; it is refused only because the
        // program is not in it.
        QTest::newRow("no program") << QList<Entry>{folder("x/"), file("x/readme", "hi")}
                                    << qsizetype(-1) << "does not hold a Quilltide bundle";
        QList<Entry> big = bundle("new");
        // Varied bytes keep the archive from shrinking to almost nothing as zeros would, so the
        // cut falls inside this file's data. They are computed from the index, which gives the
        // same content on each run: index 1 gives 324027 after the shift, of which the low byte,
        // 187, is kept.
        QByteArray noise(200000, '\0');
        for (qsizetype i = 0; i < noise.size(); ++i)
            noise[i] = char((i * 2654435761u) >> 13);
        big << file("quilltide-0.3.0-linux-x86_64/share/big.bin", noise);
        QTest::newRow("cut off half-way") << big << qsizetype(120000) << "the update archive";
    }

    void refusesUnsafeArchives() {
        QFETCH(QList<Entry>, entries);
        QFETCH(qsizetype, truncateTo);
        QFETCH(QString, failure);
        const QString archive = m_dir.filePath(QStringLiteral("bad.tar.gz"));
        writeArchive(archive, entries, truncateTo);
        try {
            BundleInstaller(options()).install(archive);
            QFAIL("installed");
        } catch (const Error &error) {
            // Only part of the message is compared, but it has to be the reason for this row: a
            // refusal for another cause fails the test.
            QVERIFY2(error.message().contains(failure), qPrintable(error.message()));
        }
        expectOldBundleUntouched();
    }

    void linksInsideTheBundleAreKept() {
        QList<Entry> entries = bundle("new");
        // Seen from share, this leads to bin/quilltide in the same bundle, so going up is allowed
        // as long as the link stays inside.
        entries << linkEntry("quilltide-0.3.0-linux-x86_64/share/program", "../bin/quilltide");
        const QString archive = m_dir.filePath(QStringLiteral("links.tar.gz"));
        writeArchive(archive, entries);
        QVERIFY(installed(BundleInstaller(options()), archive));
        // symLinkTarget() gives an absolute path, so this also shows that the link resolves in the
        // final place and not in the unpacking folder.
        QCOMPARE(QFile::symLinkTarget(m_installed + QStringLiteral("/share/program")), m_program);
    }

    void readOnlyFolderGoesThroughTheElevator_data() {
        QTest::addColumn<int>("elevatorExit");
        QTest::addColumn<QString>("failure");
        QTest::newRow("granted") << 0 << "";
        QTest::newRow("dismissed") << 126 << "Administrator rights are needed";
    }

    void readOnlyFolderGoesThroughTheElevator() {
        QFETCH(int, elevatorExit);
        QFETCH(QString, failure);
        // Stands in for pkexec: records what it was asked to run, and answers as pkexec would
        // after the helper's work (tested on its own) or a dismissed prompt.
        const QString elevator = m_dir.filePath(QStringLiteral("fake-pkexec"));
        const QString record = m_dir.filePath(QStringLiteral("elevated"));
        QFile script(elevator);
        QVERIFY(script.open(QIODevice::WriteOnly));
        // The script writes each argument on a line of its own, then exits with the row's code.
        // Only %1 and %2 are filled in; the %s is left for the shell's printf.
        script.write(QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$@\" > '%1'\nexit %2\n")
                         .arg(record)
                         .arg(elevatorExit)
                         .toUtf8());
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::ExeOwner);
        const QString helper = m_dir.filePath(QStringLiteral("helper"));
        writeFile(helper, "#!/bin/sh\n");
        QFile::setPermissions(helper, QFile::ReadOwner | QFile::ExeOwner);

        BundleInstaller::Options readOnly = options();
        readOnly.elevator = elevator;
        readOnly.helperPath = helper;
        // Only the folder around the bundle is reported as read-only. Replacing the check, instead
        // of taking rights away, gives the same result for a user whom permissions do not stop,
        // such as root.
        readOnly.canWrite = [this](const QString &folder) {
            return folder != m_apps;
        };
        const QString archive = m_dir.filePath(QStringLiteral("good.tar.gz"));
        writeArchive(archive, bundle("new"));
        // A folder that cannot be written is no obstacle by itself when both the elevator and the
        // helper are present.
        QVERIFY(!BundleInstaller(readOnly).whyNotInstallable());
        try {
            BundleInstaller(readOnly).install(archive, "c2lnbmF0dXJl", QStringLiteral("0.3.0"));
            // Reached only when install returned normally, which is right for the granted row
            // alone; the dismissed row has to throw.
            QVERIFY(failure.isEmpty());
        } catch (const Error &error) {
            QVERIFY2(!failure.isEmpty() && error.message().contains(failure),
                     qPrintable(error.message()));
        }
        // Nothing was unpacked on the user's side: the helper works from its own copy.
        expectOldBundleUntouched();
        QFile recorded(record);
        QVERIFY(recorded.open(QIODevice::ReadOnly));
        // The order is fixed: the helper's path, the archive, then the two further arguments of
        // install, unchanged. The record is checked in both rows, since a dismissed request was
        // still made.
        QCOMPARE(recorded.readAll(), QFile::encodeName(helper + QLatin1Char('\n') + archive) +
                                         "\nc2lnbmF0dXJl\n0.3.0\n");
    }

    void readOnlyFolderWithoutAHelperSaysWhatToDo_data() {
        QTest::addColumn<bool>("elevatorPresent");
        QTest::newRow("no pkexec") << false;
        QTest::newRow("no helper") << true;
    }

    void readOnlyFolderWithoutAHelperSaysWhatToDo() {
        QFETCH(bool, elevatorPresent);
        BundleInstaller::Options readOnly = options();
        // /bin/true is a program that exists, so in that row the missing helper is the only thing
        // left to complain about.
        readOnly.elevator = elevatorPresent ? QStringLiteral("/bin/true")
                                            : m_dir.filePath(QStringLiteral("no-such-pkexec"));
        readOnly.helperPath = m_dir.filePath(QStringLiteral("no-such-helper"));
        readOnly.canWrite = [this](const QString &folder) {
            return folder != m_apps;
        };
        const std::optional<QString> why = BundleInstaller(readOnly).whyNotInstallable();
        QVERIFY(why);
        // The user has to learn which folder is meant and where to get the update instead.
        QVERIFY2(why->contains(m_dir.path()) && why->contains(QStringLiteral("website")),
                 qPrintable(*why));
    }

    // Only a folder that is a whole bundle of this product is ever replaced.
    void recognisesOnlyItsOwnBundle_data() {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("programPath");
        QTest::addColumn<QByteArray>("stampText");
        QTest::addColumn<QString>("failure"); // empty: a bundle
        const QString bin = QStringLiteral("bin/quilltide");
        QTest::newRow("bundle") << QStringList{bin, QStringLiteral("share/readme.txt")} << bin
                                << stamp() << "";
        QTest::newRow("bundle unpacked into a prefix with other programs")
            << QStringList{bin, QStringLiteral("bin/othertool"),
                           QStringLiteral("share/otherapp/data")}
            << bin << stamp() << "shared folder";
        // The stamp and the program are right, but one top-level folder that the stamp does not
        // list is enough for a refusal.
        QTest::newRow("foreign top-level entry")
            << QStringList{bin, QStringLiteral("keyrings/login.keyring")} << bin << stamp()
            << "shared folder";
        QTest::newRow("cmake --install prefix")
            << QStringList{bin, QStringLiteral("share/applications/com.quilltide.des.desktop"),
                           QStringLiteral("share/otherapp/data")}
            << bin << QByteArray() << "update it the way it was installed";
        QTest::newRow("bundle without stamp")
            << QStringList{bin} << bin << QByteArray() << "update it the way it was installed";
        QTest::newRow("stamp of another product")
            << QStringList{bin} << bin << stamp("org.other.app")
            << "update it the way it was installed";
        QTest::newRow("stamp not JSON")
            << QStringList{bin} << bin << QByteArray("quilltide") << "update it the way";
        // The stamp is valid here too; what rules this layout out is that the program does not lie
        // in bin.
        QTest::newRow("build tree")
            << QStringList{QStringLiteral("src/quilltide"), QStringLiteral("CMakeCache.txt")}
            << QStringLiteral("src/quilltide") << stamp() << "update it the way it was installed";
        QTest::newRow("Debian package") << QStringList{bin} << bin << stamp() << "package manager";
    }

    void recognisesOnlyItsOwnBundle() {
        QFETCH(QStringList, files);
        QFETCH(QString, programPath);
        QFETCH(QByteArray, stampText);
        QFETCH(QString, failure);
        const QString root = m_dir.filePath(QStringLiteral("layout"));
        QDir(root).removeRecursively();
        // The content does not matter to these layouts, only the paths do, so each file gets the
        // same script.
        for (const QString &name : files)
            writeFile(root + QLatin1Char('/') + name, program("old"));
        QFile::setPermissions(root + QLatin1Char('/') + programPath,
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // An empty text means that no stamp file is written at all, which is a different case from
        // a stamp that cannot be parsed.
        if (!stampText.isEmpty())
            writeFile(root + QStringLiteral("/share/quilltide/bundle"), stampText);
        BundleInstaller::Options layout = options();
        layout.executablePath = root + QLatin1Char('/') + programPath;
        QFile list(m_dir.filePath(QStringLiteral("dpkg-info/quilltide.list")));
        // This row has the files and the stamp of a good bundle; only the package list differs.
        // The list is tied to the row's name, so renaming the row without this line would lose the
        // case.
        if (QByteArray(QTest::currentDataTag()) == "Debian package") {
            QVERIFY(list.open(QIODevice::WriteOnly));
            // dpkg keeps one installed path per line in such a list, and the program's own path is
            // among them.
            list.write("/.\n/usr\n" + QFile::encodeName(layout.executablePath) + "\n");
            list.close();
        }
        const BundleInstaller installer(layout);
        const std::optional<QString> why = installer.whyNotInstallable();
        if (failure.isEmpty()) {
            QVERIFY2(!why, qPrintable(why.value_or(QString())));
            // For root/bin/quilltide the bundle is root, two levels above the program.
            QCOMPARE(installer.bundleFolder(), root);
        } else {
            QVERIFY2(why && why->contains(failure), qPrintable(why.value_or(QString())));
            // Refused before anything is unpacked: the tree is exactly as it was.
            const QString archive = m_dir.filePath(QStringLiteral("good.tar.gz"));
            writeArchive(archive, bundle("new"));
            // The sum covers all of m_dir, the archive and the package list included, so both have
            // to be in place before it is taken.
            const QByteArray before = treeChecksum(m_dir.path());
            QVERIFY_THROWS_EXCEPTION(Error, installer.install(archive));
            QCOMPARE(treeChecksum(m_dir.path()), before);
            QFile::remove(archive);
        }
        // The folder outlives this row, and a list left behind would make later layouts at the
        // same path look packaged.
        list.remove();
    }

    // Unpacking is bounded; the caps are lowered here so the archives stay small.
    void boundsWhatAnArchiveUnpacksTo_data() {
        QTest::addColumn<QList<Entry>>("entries");
        QTest::addColumn<QString>("failure");
        QList<Entry> zeros = bundle("new");
        // Zeros compress to very little. The 300000 bytes stay below the byte cap the test sets,
        // so it is the ratio that has to stop them.
        zeros << file("quilltide-0.3.0-linux-x86_64/share/big.bin", QByteArray(300000, '\0'));
        QTest::newRow("more than the ratio allows") << zeros << "big.bin (unpacks to more than";
        QList<Entry> many = bundle("new");
        // With the seven entries of bundle() this makes 67, above the cap of 50.
        for (int i = 0; i < 60; ++i)
            many << file(
                qPrintable(QStringLiteral("quilltide-0.3.0-linux-x86_64/share/f%1").arg(i)), "x");
        QTest::newRow("too many entries") << many << "more than 50 entries";
        QList<Entry> throughLink = bundle("new");
        // b is the bundle's top folder itself, so on disk b/../.. climbs two levels although its
        // text reads like one. Judging a target by its text alone would be misled by such a link.
        throughLink << linkEntry("quilltide-0.3.0-linux-x86_64/b", ".")
                    << linkEntry("quilltide-0.3.0-linux-x86_64/a", "b/../..");
        QTest::newRow("link through a link") << throughLink << "a (a link through another link";
        QList<Entry> laterLink = bundle("new");
        // When share/a is read, c does not exist yet and the target looks harmless. The refusal
        // therefore has to come at c, which would turn the earlier target into a path through a
        // link.
        laterLink << linkEntry("quilltide-0.3.0-linux-x86_64/share/a", "../c/x")
                  << linkEntry("quilltide-0.3.0-linux-x86_64/c", "share/..");
        QTest::newRow("link another link passes through")
            << laterLink << "c (a link that another link passes through";
        QList<Entry> toTop = bundle("new");
        // The link lies at the bundle's top, so a single step up already leaves the bundle.
        toTop << linkEntry("quilltide-0.3.0-linux-x86_64/up", "..");
        QTest::newRow("link to the folder above the bundle") << toTop << "up (a link to outside";
        QList<Entry> underLink = bundle("new");
        // The link alone stays inside the bundle. The file after it is refused because writing to
        // l/x would really write into share.
        underLink << linkEntry("quilltide-0.3.0-linux-x86_64/l", "share")
                  << file("quilltide-0.3.0-linux-x86_64/l/x", "x");
        QTest::newRow("file under a link") << underLink << "l/x (a path through a link";
        QList<Entry> hardThroughLink = bundle("new");
        // The target does exist inside the bundle as share/readme.txt, yet reaching it by way of l
        // is enough for a refusal.
        hardThroughLink << linkEntry("quilltide-0.3.0-linux-x86_64/l", "share")
                        << Entry{Entry::Kind::Hardlink, "quilltide-0.3.0-linux-x86_64/h",
                                 "quilltide-0.3.0-linux-x86_64/l/readme.txt", 0644};
        QTest::newRow("hard link through a link")
            << hardThroughLink << "h (a link through another link";
        QList<Entry> unstamped = bundle("new");
        unstamped.removeLast();
        QTest::newRow("new bundle without stamp") << unstamped << "no bundle stamp";
    }

    void boundsWhatAnArchiveUnpacksTo() {
        QFETCH(QList<Entry>, entries);
        QFETCH(QString, failure);
        const QString archive = m_dir.filePath(QStringLiteral("bad.tar.gz"));
        writeArchive(archive, entries);
        BundleInstaller::Options small = options();
        // Both caps leave room for the plain bundle with its seven small entries, so a row fails
        // because of what it adds.
        small.unpackLimits.maxEntries = 50;
        small.unpackLimits.maxBytes = 1024 * 1024;
        try {
            BundleInstaller(small).install(archive);
            QFAIL("installed");
        } catch (const Error &error) {
            QVERIFY2(error.message().contains(failure), qPrintable(error.message()));
        }
        expectOldBundleUntouched();
    }

    void byteCapHoldsAboveTheRatio() {
        QList<Entry> entries = bundle("new");
        QByteArray noise(200000, '\0');
        // Random bytes hardly compress, so the unpacked size stays close to the archive's and the
        // ratio gives no cause for refusal.
        for (char &byte : noise)
            byte = char(QRandomGenerator::global()->generate());
        entries << file("quilltide-0.3.0-linux-x86_64/share/big.bin", noise);
        const QString archive = m_dir.filePath(QStringLiteral("big.tar.gz"));
        writeArchive(archive, entries);
        BundleInstaller::Options small = options();
        // The file alone has 200000 bytes, twice this cap.
        small.unpackLimits.maxBytes = 100000;
        QVERIFY_THROWS_EXCEPTION(Error, BundleInstaller(small).install(archive));
        expectOldBundleUntouched();
        // The same archive now installs, which shows that the byte cap was the only reason for the
        // refusal above.
        small.unpackLimits.maxBytes = 1024 * 1024;
        QVERIFY(installed(BundleInstaller(small), archive));
    }

    // A crashed update's unpacking folder goes at the next start; a fresh one stays.
    void removesOldUnpackingFolders() {
        const QString old = m_apps + QStringLiteral("/.quilltide-update-AbC123");
        const QString fresh = m_apps + QStringLiteral("/.quilltide-update-XyZ789");
        writeFile(old + QStringLiteral("/quilltide/bin/quilltide"), "x");
        writeFile(fresh + QStringLiteral("/quilltide/bin/quilltide"), "x");
        // The old bundle's bin/ may have been left without write rights.
        QFile::setPermissions(old + QStringLiteral("/quilltide/bin"),
                              QFile::ReadOwner | QFile::ExeOwner);
        // 3600 seconds back from now; both the access and the modification time get this value.
        const timespec hourAgo{::time(nullptr) - 3600, 0};
        const timespec times[2] = {hourAgo, hourAgo};
        // This has to follow the writes above, because creating entries in the folder would set
        // its modification time to now again. Only the top folder is aged, not what lies in it.
        QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(old).constData(), times, 0), 0);
        BundleInstaller(options()).removeLeftovers();
        QVERIFY(!QFileInfo::exists(old));
        // Both folders have the same layout and kind of name, so only their age can tell them
        // apart.
        QVERIFY(QFileInfo::exists(fresh));
    }

    // Here the bundle itself is complete and stamped, and the archive is good; the package list
    // alone has to stop install().
    void packageOwnedProgramIsLeftAlone() {
        QFile list(m_dir.filePath(QStringLiteral("dpkg-info/quilltide.list")));
        QVERIFY(list.open(QIODevice::WriteOnly));
        list.write("/.\n/usr\n" + QFile::encodeName(m_program) + "\n");
        list.close();
        const QString archive = m_dir.filePath(QStringLiteral("good.tar.gz"));
        writeArchive(archive, bundle("new"));
        try {
            BundleInstaller(options()).install(archive);
            QFAIL("installed over a package");
        } catch (const Error &error) {
            QVERIFY2(error.message().contains(QStringLiteral("package manager")),
                     qPrintable(error.message()));
        }
        expectOldBundleUntouched();
        // Without this, tests that run later would find their program listed as packaged and be
        // refused.
        QVERIFY(list.remove());
    }

    // libarchive is loaded when the first update is unpacked; a library that is missing or is
    // not libarchive is refused with a reason instead of being called.
    void libraryThatCannotServeIsRefused_data() {
        QTest::addColumn<QByteArray>("soname");
        QTest::addColumn<QString>("reason");
        QTest::newRow("missing") << QByteArray("libquilltide-no-such-library.so.0")
                                 << QStringLiteral("libquilltide-no-such-library.so.0");
        // zlib loads without trouble but has none of libarchive's functions, so this row reaches
        // the symbol check, while the row before it already fails at loading.
        QTest::newRow("not libarchive")
            << QByteArray("libz.so.1") << QStringLiteral("libz.so.1 lacks archive_read_new");
    }
    void libraryThatCannotServeIsRefused() {
        QFETCH(QByteArray, soname);
        QFETCH(QString, reason);
        QString problem;
        // A failed load is reported by a null result and a text in problem, not by an exception.
        QCOMPARE(ArchiveLibrary::load(soname.constData(), &problem), nullptr);
        QVERIFY2(problem.contains(reason), qPrintable(problem));
    }
};

QTEST_GUILESS_MAIN(TestBundleInstaller)
#include "tst_bundleinstaller.moc"
