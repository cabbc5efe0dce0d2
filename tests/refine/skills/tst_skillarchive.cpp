/*
 * Builds skill archives in memory and has independent readers open them: libzip in this process,
 * Python's zipfile and the unzip tool as child processes. Both reading helpers turn an archive
 * into the same list of Entry values, so names, compression and contents are compared alike
 * whichever reader produced them. A child process needs a real file, so for those readers the
 * bytes first go to a temporary folder, while libzip reads them straight from memory. The last
 * test checks instead that loading an unsuitable shared library gives null and a reason.
 */
#include "refine/skills/skillarchive.h"
#include "refine/skills/skillpackagebuilder.h"
#include "refine/skills/ziplibrary.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <zip.h>

#include <memory>

using namespace quilltide;

namespace {

// One archive entry, folder or file. Only readWithPython fills utf8Flag; readWithLibzip leaves it
// false, so a check of that flag has to go through Python.
struct Entry {
    QString name;
    bool stored = false;
    bool utf8Flag = false;
    QByteArray content;
};

// The archive as libzip's reader sees it.
QList<Entry> readWithLibzip(const QByteArray &bytes) {
    zip_error_t error;
    zip_error_init(&error);
    // The 0 tells libzip not to free the buffer. The source only borrows it, so bytes has to stay
    // alive until zip_close.
    zip_source_t *source =
        zip_source_buffer_create(bytes.constData(), zip_uint64_t(bytes.size()), 0, &error);
    // ZIP_CHECKCONS adds stricter consistency checks, so a sloppy archive fails to open here. On
    // success the archive owns the source; only the failure branch frees it.
    zip_t *archive = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (!archive) {
        zip_source_free(source);
        qFatal("libzip cannot open the archive: %s", zip_error_strerror(&error));
    }
    QList<Entry> entries;
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
        zip_stat_t stat;
        zip_stat_index(archive, zip_uint64_t(i), 0, &stat);
        Entry entry;
        // Raw name bytes: no guessing of the encoding by the reader.
        entry.name = QString::fromUtf8(zip_get_name(archive, zip_uint64_t(i), ZIP_FL_ENC_RAW));
        entry.stored = stat.comp_method == ZIP_CM_STORE;
        // zip_fread writes straight into this buffer, so it needs its full size first. Folders and
        // empty files have size 0, skip the read and keep empty content.
        entry.content.resize(qsizetype(stat.size));
        zip_file_t *file = zip_fopen_index(archive, zip_uint64_t(i), 0);
        if (stat.size > 0)
            zip_fread(file, entry.content.data(), stat.size);
        zip_fclose(file);
        entries.append(entry);
    }
    zip_close(archive);
    return entries;
}

// The archive as Python's zipfile sees it: names decoded by the archive's own flags.
QList<Entry> readWithPython(const QString &python, const QString &path) {
    // Contents travel as hex because JSON cannot carry raw bytes. Bit 0x800 is the ZIP flag that
    // marks a name as UTF-8. testzip checks the stored checksums, and a bad entry makes the script
    // exit with 1.
    const QString script = QStringLiteral(
        "import json, sys, zipfile\n"
        "z = zipfile.ZipFile(sys.argv[1])\n"
        "print(json.dumps([{'name': i.filename, 'stored': i.compress_type == zipfile.ZIP_STORED,\n"
        "  'utf8': bool(i.flag_bits & 0x800), 'hex': z.read(i).hex()} for i in z.infolist()]))\n"
        "sys.exit(0 if z.testzip() is None else 1)\n");
    QProcess process;
    process.start(python, {QStringLiteral("-c"), script, path});
    // QVERIFY cannot be used in a function that returns a value, so a failure here ends the whole
    // test program with Python's error text.
    if (!process.waitForFinished(30000) || process.exitCode() != 0)
        qFatal("python zipfile failed: %s", process.readAllStandardError().constData());
    QList<Entry> entries;
    for (const QJsonValue value :
         QJsonDocument::fromJson(process.readAllStandardOutput()).array()) {
        const QJsonObject object = value.toObject();
        entries.append({object["name"].toString(), object["stored"].toBool(),
                        object["utf8"].toBool(),
                        QByteArray::fromHex(object["hex"].toString().toLatin1())});
    }
    return entries;
}

// The file closes when this function returns, so its bytes are written out before a child process
// opens it. The name is fixed, so a second call with the same folder replaces the first archive,
// and the path is valid only while dir lives.
QString writeTemp(const QTemporaryDir &dir, const QByteArray &bytes) {
    const QString path = dir.filePath(QStringLiteral("skill.zip"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write the archive");
    return path;
}

SkillPackage codexPackage() {
    // The body holds characters of two and three UTF-8 bytes, so a size counted in characters
    // instead of bytes would show up as a wrong entry.
    const QString answer = QStringLiteral("---\nname: my-skill\n---\n# Ünïcode body ✓\n");
    return SkillPackageBuilder::build(SkillPackageBuilder::deriveName(answer), answer,
                                      {"codex", "claude-code"});
}

} // namespace

class TestSkillArchive : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void codexPackageReadByLibzip() {
        const SkillPackage package = codexPackage();
        const QList<Entry> entries = readWithLibzip(SkillArchive::build(package));
        QStringList names;
        for (const Entry &entry : entries) {
            names.append(entry.name);
            QVERIFY2(entry.stored, qPrintable(entry.name));
        }
        // Two files give four entries, because each folder has its own entry, with a trailing
        // slash, ahead of what it contains. The comparison covers the order too.
        QCOMPARE(names, QStringList({"my-skill/", "my-skill/SKILL.md", "my-skill/agents/",
                                     "my-skill/agents/openai.yaml"}));
        QCOMPARE(entries[0].content, QByteArray());
        QCOMPARE(entries[1].content, package.files[0].content.toUtf8());
        QCOMPARE(entries[3].content, package.files[1].content.toUtf8());
    }

    void readByPythonZipfileAndUnzip() {
        const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
        if (python.isEmpty())
            QSKIP("python3 is not installed");
        // A non-ASCII folder shows whether names are marked as UTF-8.
        SkillPackage package = codexPackage();
        package.name = QStringLiteral("überskill");
        // Each path carries the folder name itself, so changing package.name alone would leave the
        // files under my-skill/.
        for (SkillFile &file : package.files)
            file.path.replace(QStringLiteral("my-skill/"), QStringLiteral("überskill/"));
        package.files.append({"überskill/empty.txt", QString(), "empty.txt"});
        QTemporaryDir dir;
        const QString path = writeTemp(dir, SkillArchive::build(package));

        const QList<Entry> entries = readWithPython(python, path);
        // Two folders and three files make five. The count is checked before the loop, which uses
        // the same index for the expected names and contents.
        QCOMPARE(entries.size(), 5);
        const QStringList expected{"überskill/", "überskill/SKILL.md", "überskill/agents/",
                                   "überskill/agents/openai.yaml", "überskill/empty.txt"};
        const QByteArrayList contents{QByteArray(), package.files[0].content.toUtf8(), QByteArray(),
                                      package.files[1].content.toUtf8(), QByteArray()};
        for (qsizetype i = 0; i < entries.size(); ++i) {
            QCOMPARE(entries[i].name, expected[i]);
            QVERIFY(entries[i].stored);
            QVERIFY2(entries[i].utf8Flag, qPrintable(entries[i].name));
            QCOMPARE(entries[i].content, contents[i]);
        }

        // unzip is an extra reader: without it the test ends as passed, since Python's checks are
        // already done.
        const QString unzip = QStandardPaths::findExecutable(QStringLiteral("unzip"));
        if (unzip.isEmpty())
            return;
        QProcess test;
        test.start(unzip, {QStringLiteral("-t"), path});
        QVERIFY(test.waitForFinished(30000));
        QVERIFY2(test.exitCode() == 0, test.readAllStandardOutput().constData());
    }

    void asciiNamesReadTheSameEverywhere() {
        const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
        if (python.isEmpty())
            QSKIP("python3 is not installed");
        QTemporaryDir dir;
        const QList<Entry> entries =
            readWithPython(python, writeTemp(dir, SkillArchive::build(codexPackage())));
        QCOMPARE(entries.size(), 4);
        // The UTF-8 flag is left unchecked, because plain ASCII names read the same with or
        // without it.
        QCOMPARE(entries[3].name, QString("my-skill/agents/openai.yaml"));
    }

    // libzip is loaded when the first archive is made; a library that is missing or is not
    // libzip is refused with a reason instead of being called.
    void libraryThatCannotServeIsRefused_data() {
        QTest::addColumn<QByteArray>("soname");
        QTest::addColumn<QString>("reason");
        QTest::newRow("missing") << QByteArray("libquilltide-no-such-library.so.0")
                                 << QStringLiteral("libquilltide-no-such-library.so.0");
        // This library does load, so the refusal has to come from looking up a libzip function in
        // it. The row needs a libz.so.1 on the machine.
        QTest::newRow("not libzip")
            << QByteArray("libz.so.1") << QStringLiteral("libz.so.1 lacks zip_error_init");
    }
    void libraryThatCannotServeIsRefused() {
        QFETCH(QByteArray, soname);
        QFETCH(QString, reason);
        QString problem;
        QCOMPARE(ZipLibrary::load(soname.constData(), &problem), nullptr);
        // Only the telling part of the message is compared, so the loader's own wording around it
        // may vary.
        QVERIFY2(problem.contains(reason), qPrintable(problem));
    }
};

// A QCoreApplication is enough for QProcess, so these tests run without a display.
QTEST_GUILESS_MAIN(TestSkillArchive)
#include "tst_skillarchive.moc"
