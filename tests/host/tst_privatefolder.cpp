/*
 * Checks which permission bits PrivateFolder::prepare leaves on a folder, on its files and on what
 * its links point to. Each test builds its tree in temporary folders, calls prepare once and
 * compares the modes read back from disk exactly. The helpers set starting modes explicitly, so a
 * later difference can only come from prepare.
 */
#include "tempdatadir.h"

#include "host/privatefolder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace quilltide;
using namespace quilltide::test;

namespace {

// Uses lstat, so a link would report its own mode and not its target's. The mask drops the file
// type: 0100600 becomes 0600. If lstat fails, the zeroed struct gives 0, which matches no mode
// expected here.
mode_t modeOf(const QString &path) {
    struct stat status {};
    ::lstat(QFile::encodeName(path).constData(), &status);
    return status.st_mode & 07777;
}

// The mode is set with chmod after the file exists, because a mode given at creation would be cut
// down by the umask.
void makeFile(const QString &path, mode_t mode) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode), 0);
}

} // namespace

class TestPrivateFolder : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The folder and its own files lose the group's and others' rights; a link in it is never
    // followed, so nothing outside the folder changes.
    void tightensOnlyTheFoldersOwnEntries() {
        TempDataDir data;
        QTemporaryDir outside;
        QVERIFY(outside.isValid());
        const QString folder = data.path() + QStringLiteral("/data");
        QVERIFY(QDir().mkpath(folder));
        QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
        makeFile(folder + QStringLiteral("/quilltide.db"), 0644);
        // A dot file is missed by a folder listing that does not ask for hidden entries.
        makeFile(folder + QStringLiteral("/.hidden"), 0666);
        const QString target = outside.path() + QStringLiteral("/system-file");
        // The target starts with rights for group and others, so a chmod that followed the link
        // would show as 0600 here.
        makeFile(target, 0644);
        const QString targetFolder = outside.path() + QStringLiteral("/shared");
        QVERIFY(QDir().mkpath(targetFolder));
        QCOMPARE(::chmod(QFile::encodeName(targetFolder).constData(), 0755), 0);
        QVERIFY(QFile::link(target, folder + QStringLiteral("/link-to-file")));
        QVERIFY(QFile::link(targetFolder, folder + QStringLiteral("/link-to-folder")));

        QVERIFY(PrivateFolder::prepare(folder));
        QCOMPARE(modeOf(folder), mode_t(0700));
        QCOMPARE(modeOf(folder + QStringLiteral("/quilltide.db")), mode_t(0600));
        QCOMPARE(modeOf(folder + QStringLiteral("/.hidden")), mode_t(0600));
        QCOMPARE(modeOf(target), mode_t(0644));
        QCOMPARE(modeOf(targetFolder), mode_t(0755));
    }

    void createsAMissingFolderPrivate() {
        TempDataDir data;
        // Neither a nor b exists yet, so prepare has to create the parents as well.
        const QString folder = data.path() + QStringLiteral("/a/b/data");
        QVERIFY(PrivateFolder::prepare(folder));
        QCOMPARE(modeOf(folder), mode_t(0700));
    }
};

QTEST_GUILESS_MAIN(TestPrivateFolder)
#include "tst_privatefolder.moc"
