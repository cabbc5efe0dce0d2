#include "host/error.h"
#include "host/update/bundleinstaller.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <archive.h>
#include <archive_entry.h>
#include <sys/sysmacros.h>

using namespace quilltide;

namespace {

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

QByteArray program(const char *word) {
    return QByteArray("#!/bin/sh\necho ") + word + '\n';
}

// A bundle as CPack lays it out, whose program says which version it is.
QList<Entry> bundle(const char *word) {
    return {folder("quilltide-0.3.0-linux-x86_64/"), folder("quilltide-0.3.0-linux-x86_64/bin/"),
            file("quilltide-0.3.0-linux-x86_64/bin/quilltide", program(word), 0755),
            folder("quilltide-0.3.0-linux-x86_64/share/"),
            file("quilltide-0.3.0-linux-x86_64/share/readme.txt", "hello")};
}

// Written with libarchive, so that entries no tar tool would write can be made too.
void writeArchive(const QString &path, const QList<Entry> &entries, qsizetype truncateTo = -1) {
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

QByteArray runProgram(const QString &path) {
    QProcess process;
    process.start(path, {});
    process.waitForFinished(10000);
    return process.readAllStandardOutput();
}

} // namespace

Q_DECLARE_METATYPE(Entry)

class TestBundleInstaller : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString m_apps;      // the folder that holds the installed bundle
    QString m_installed; // the installed bundle
    QString m_program;

    BundleInstaller::Options options() const {
        BundleInstaller::Options options;
        options.executablePath = m_program;
        options.dpkgInfoDir = m_dir.filePath(QStringLiteral("dpkg-info"));
        options.elevator = m_dir.filePath(QStringLiteral("no-elevation-expected"));
        return options;
    }

    QStringList leftovers() const {
        return QDir(m_apps).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    }

    void expectOldBundleUntouched() {
        QCOMPARE(runProgram(m_program), QByteArray("old\n"));
        QCOMPARE(leftovers(), QStringList{QStringLiteral("quilltide")});
        QVERIFY(!QFile::exists(m_dir.filePath(QStringLiteral("escaped"))));
    }

private Q_SLOTS:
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
        QVERIFY(old.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }

    void installsByRename() {
        const QString archive = m_dir.filePath(QStringLiteral("good.tar.gz"));
        writeArchive(archive, bundle("new"));
        QVERIFY(installed(BundleInstaller(options()), archive));
        QCOMPARE(runProgram(m_program), QByteArray("new\n"));
        QVERIFY(QFile::exists(m_installed + QStringLiteral("/share/readme.txt")));
        // The old bundle and the unpacking folder are gone.
        QCOMPARE(leftovers(), QStringList{QStringLiteral("quilltide")});
    }

    void refusesUnsafeArchives_data() {
        QTest::addColumn<QList<Entry>>("entries");
        QTest::addColumn<qsizetype>("truncateTo");
        QTest::addColumn<QString>("failure");
        QList<Entry> parent = bundle("new");
        parent << file("quilltide-0.3.0-linux-x86_64/../../escaped", "x");
        QTest::newRow("dot-dot, after good files")
            << parent << qsizetype(-1) << "outside the bundle";
        QTest::newRow("absolute path") << QList<Entry>{file("/tmp/quilltide-escaped", "x")}
                                       << qsizetype(-1) << "outside the bundle";
        QList<Entry> link = bundle("new");
        link << linkEntry("quilltide-0.3.0-linux-x86_64/share/up", "../../../escaped");
        QTest::newRow("symlink escaping") << link << qsizetype(-1) << "a link to outside";
        QList<Entry> absoluteLink = bundle("new");
        absoluteLink << linkEntry("quilltide-0.3.0-linux-x86_64/etc", "/etc");
        QTest::newRow("absolute symlink") << absoluteLink << qsizetype(-1) << "a link to outside";
        QList<Entry> hardlink = bundle("new");
        hardlink << Entry{Entry::Kind::Hardlink, "quilltide-0.3.0-linux-x86_64/h", "../escaped",
                          0644};
        QTest::newRow("hard link escaping") << hardlink << qsizetype(-1) << "a link to outside";
        QList<Entry> device = bundle("new");
        device << Entry{Entry::Kind::Device, "quilltide-0.3.0-linux-x86_64/null", {}, 0666};
        QTest::newRow("device file") << device << qsizetype(-1) << "special file";
        QTest::newRow("no program") << QList<Entry>{folder("x/"), file("x/readme", "hi")}
                                    << qsizetype(-1) << "does not hold a Quilltide bundle";
        QList<Entry> big = bundle("new");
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
            QVERIFY2(error.message().contains(failure), qPrintable(error.message()));
        }
        expectOldBundleUntouched();
    }

    void linksInsideTheBundleAreKept() {
        QList<Entry> entries = bundle("new");
        entries << linkEntry("quilltide-0.3.0-linux-x86_64/share/program", "../bin/quilltide");
        const QString archive = m_dir.filePath(QStringLiteral("links.tar.gz"));
        writeArchive(archive, entries);
        QVERIFY(installed(BundleInstaller(options()), archive));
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
        // Stands in for pkexec: records what it was asked to run, then runs it (or refuses).
        const QString elevator = m_dir.filePath(QStringLiteral("fake-pkexec"));
        const QString record = m_dir.filePath(QStringLiteral("elevated"));
        QFile script(elevator);
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write(QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$1\" \"$2\" > '%1'\n%2\n")
                         .arg(record, elevatorExit == 0
                                          ? QStringLiteral("exec \"$@\"")
                                          : QStringLiteral("exit %1").arg(elevatorExit))
                         .toUtf8());
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::ExeOwner);

        BundleInstaller::Options readOnly = options();
        readOnly.elevator = elevator;
        readOnly.canWrite = [this](const QString &folder) {
            return folder != m_apps;
        };
        const QString archive = m_dir.filePath(QStringLiteral("good.tar.gz"));
        writeArchive(archive, bundle("new"));
        try {
            BundleInstaller(readOnly).install(archive);
            QVERIFY(failure.isEmpty());
            QCOMPARE(runProgram(m_program), QByteArray("new\n"));
            QCOMPARE(leftovers(), QStringList{QStringLiteral("quilltide")});
        } catch (const Error &error) {
            QVERIFY2(!failure.isEmpty() && error.message().contains(failure),
                     qPrintable(error.message()));
            expectOldBundleUntouched();
        }
        QFile recorded(record);
        QVERIFY(recorded.open(QIODevice::ReadOnly));
        QCOMPARE(recorded.readAll(), QByteArray("/bin/sh\n-c\n"));
    }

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
        QVERIFY(list.remove());
    }
};

QTEST_GUILESS_MAIN(TestBundleInstaller)
#include "tst_bundleinstaller.moc"
