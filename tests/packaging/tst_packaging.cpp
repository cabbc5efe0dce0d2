/*
 * Builds the Debian package and the relocatable bundle once, then checks both with outside tools
 * and with the program's own updater classes. initTestCase fills one temporary folder with the two
 * archives and the package's unpacked tree, and Qt Test runs it first and skips the other tests if
 * it fails. The package tests then read that tree or the .deb itself. The last two tests are a
 * pair: a cmake install prefix must be refused by the updater, while the unpacked bundle must be
 * accepted and must run.
 */
#include "commandrun.h"

#include "host/manpage.h"
#include "host/update/bundleinstaller.h"
#include "host/update/bundlestamp.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

// Builds the .deb and the bundle once with CPack into a temporary folder and checks them with
// the tools a distribution would use.
class TestPackaging : public QObject {
    Q_OBJECT

private:
    using Run = quilltide::test::CommandResult;

    // Blocks until the command ends or the limit passes; the default of 600000 ms is ten minutes,
    // enough room for a slow CPack or lintian run.
    static Run run(const QString &program, const QStringList &arguments,
                   const QString &workingDirectory = {}, int timeoutMs = 600000) {
        quilltide::test::CommandOptions options;
        options.workingDirectory = workingDirectory;
        options.timeoutMs = timeoutMs;
        Run result = quilltide::test::runCommand(program, arguments, options);
        // Replaces whatever the tool wrote to stderr, so that describe() ends with the real
        // reason; the output captured in out is kept.
        if (result.timedOut)
            result.err = "timed out";
        return result;
    }

    // Joins both streams, stdout first, because some of the tools print their findings there
    // rather than on stderr.
    static QString describe(const Run &result) {
        return QString::fromUtf8(result.out + result.err);
    }

    // Gives a full path for exactly one match. No match and several matches both give an empty
    // string, which initTestCase treats as a failure, so a stray second package cannot be picked
    // by chance.
    QString packageFile(const QString &pattern) const {
        const QStringList found = QDir(m_work.path()).entryList({pattern}, QDir::Files);
        return found.size() == 1 ? m_work.filePath(found.first()) : QString();
    }

    // The .deb's files, unpacked once.
    QString installedFile(const QString &path) const {
        // Takes a path relative to usr, without a leading slash. It relies on initTestCase having
        // unpacked the .deb into root, and does not check that the file exists.
        return m_work.filePath(QStringLiteral("root/usr/") + path);
    }

    // Kept as text because each size goes into a path twice: "48" turns %1x%1 into 48x48. The
    // listing test and the pixel test share this list, so a size added here is required by both.
    static const QStringList &iconSizes() {
        static const QStringList sizes = {
            QStringLiteral("16"),  QStringLiteral("22"),  QStringLiteral("24"),
            QStringLiteral("32"),  QStringLiteral("48"),  QStringLiteral("64"),
            QStringLiteral("128"), QStringLiteral("256"), QStringLiteral("512")};
        return sizes;
    }

    // Owns everything the tests write, including the install prefix and the unpacked bundle, and
    // deletes it when the test object goes.
    QTemporaryDir m_work;
    // Full paths inside m_work, set by initTestCase.
    QString m_deb;
    QString m_bundle;

private Q_SLOTS:
    void initTestCase() {
        // Looked up before the slow packaging step, so a missing tool is reported at once.
        // dpkg-shlibdeps is not called from here, but CPack needs it to work out the package's
        // dependencies.
        for (const char *tool : {"dpkg-deb", "dpkg-shlibdeps", "desktop-file-validate",
                                 "appstreamcli", "lintian", "tar"}) {
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                QFAIL(qPrintable(QStringLiteral("%1 is missing: run scripts/setup.sh test")
                                     .arg(QString::fromLatin1(tool))));
        }
        QVERIFY(m_work.isValid());
        // One call makes both formats: the semicolon separates the two generators, and -B sends
        // the results to the temporary folder instead of the build tree.
        const Run cpack =
            run(QStringLiteral(QUILLTIDE_CPACK_COMMAND),
                {QStringLiteral("-G"), QStringLiteral("DEB;TGZ"), QStringLiteral("--config"),
                 QStringLiteral(QUILLTIDE_CPACK_CONFIG), QStringLiteral("-B"), m_work.path()},
                m_work.path());
        QVERIFY2(cpack.exitCode == 0, qPrintable(describe(cpack)));
        // The wildcard leaves the architecture open here; the control data is checked for it
        // later. The version is written out in several tests, so a new release has to change the
        // file names, the control field, the stamp and the --version output together.
        m_deb = packageFile(QStringLiteral("quilltide_0.2.0_*.deb"));
        m_bundle = packageFile(QStringLiteral("quilltide-0.2.0-linux-x86_64.tar.gz"));
        QVERIFY2(!m_deb.isEmpty(), qPrintable(QDir(m_work.path()).entryList().join(u' ')));
        QVERIFY2(!m_bundle.isEmpty(), qPrintable(QDir(m_work.path()).entryList().join(u' ')));
        // Extracts the files without registering the package or running its scripts, so no root
        // rights are needed.
        const Run unpack =
            run(QStringLiteral("dpkg-deb"),
                {QStringLiteral("-x"), m_deb, m_work.filePath(QStringLiteral("root"))});
        QVERIFY2(unpack.exitCode == 0, qPrintable(describe(unpack)));
    }

    void debianPackageDescribesAndListsItsFiles() {
        const Run info = run(QStringLiteral("dpkg-deb"), {QStringLiteral("--info"), m_deb});
        QVERIFY2(info.exitCode == 0, qPrintable(describe(info)));
        QVERIFY(info.out.contains("Package: quilltide\n"));
        // The line break pins the whole value: a version such as 0.2.0-1 would not match.
        QVERIFY(info.out.contains("Version: 0.2.0\n"));
        QVERIFY(info.out.contains("Architecture: amd64\n"));
        // Computed by dpkg-shlibdeps from the binary, plus the Wayland plugin loaded at run time;
        // the selection readers are recommended.
        QVERIFY2(info.out.contains("libqt6widgets6"), info.out.constData());
        QVERIFY2(info.out.contains("qt6-wayland"), info.out.constData());
        // Loaded on first use, not linked: named by hand.
        QVERIFY2(info.out.contains("libcld2-0"), info.out.constData());
        // Matched as a substring, so a package name with a suffix, such as libzip4t64, passes too.
        QVERIFY2(info.out.contains("libzip4"), info.out.constData());
        QVERIFY2(info.out.contains("libarchive13"), info.out.constData());
        // Matches the field to its end, so adding or reordering a recommended package means
        // changing this line.
        QVERIFY2(info.out.contains("Recommends: wl-clipboard, xdotool, wtype\n"),
                 info.out.constData());
        // The --info output also lists the control files by name, so an install script would show
        // up here.
        QVERIFY2(!info.out.contains("postinst") && !info.out.contains("preinst"),
                 info.out.constData());

        const Run contents = run(QStringLiteral("dpkg-deb"), {QStringLiteral("--contents"), m_deb});
        QVERIFY2(contents.exitCode == 0, qPrintable(describe(contents)));
        QStringList expected = {
            QStringLiteral("./usr/bin/quilltide"),
            QStringLiteral("./usr/lib/quilltide/modules/quilltide-window.so"),
            QStringLiteral("./usr/lib/quilltide/modules/quilltide-commands.so"),
            QStringLiteral("./usr/share/applications/com.quilltide.des.desktop"),
            QStringLiteral("./usr/share/metainfo/com.quilltide.des.metainfo.xml"),
            QStringLiteral("./usr/share/icons/hicolor/scalable/apps/com.quilltide.des.svg"),
            QStringLiteral("./usr/share/man/man1/quilltide.1.gz"),
            QStringLiteral("./usr/share/doc/quilltide/copyright"),
        };
        for (const QString &size : iconSizes())
            expected << QStringLiteral("./usr/share/icons/hicolor/%1x%1/apps/com.quilltide.des.png")
                            .arg(size);
        // Each path must stand between a space and a line break, as the last field of its row.
        // That stops a longer name such as ./usr/bin/quilltide-x from passing for
        // ./usr/bin/quilltide. Extra files in the package do not fail this loop.
        const QString listing = QString::fromUtf8(contents.out);
        for (const QString &path : expected)
            QVERIFY2(listing.contains(QLatin1Char(' ') + path + QLatin1Char('\n')),
                     qPrintable(path));
        // Shows that the archive records root as owner and not the user who ran the build.
        QVERIFY(listing.contains(QStringLiteral("-rwxr-xr-x root/root")));
        // Only the relocatable bundle carries the stamp the updater replaces a folder by.
        QVERIFY(!listing.contains(QStringLiteral("share/quilltide/bundle")));
    }

    void desktopEntryAndMetadataValidate() {
        const QString entry =
            installedFile(QStringLiteral("share/applications/com.quilltide.des.desktop"));
        const Run desktop = run(QStringLiteral("desktop-file-validate"), {entry});
        // Hints are advice (two main categories are meant); errors and warnings are not.
        QVERIFY2(desktop.exitCode == 0 && !desktop.out.contains("error:") &&
                     !desktop.out.contains("warning:"),
                 qPrintable(describe(desktop)));
        // The launcher's action runs the same capture as the global hotkey.
        QFile entryFile(entry);
        QVERIFY(entryFile.open(QIODevice::ReadOnly));
        const QByteArray entryText = entryFile.readAll();
        QVERIFY(entryText.contains("Actions=capture;"));
        // The three lines must follow each other in this order, since they are compared as one
        // piece of text.
        QVERIFY(entryText.contains("[Desktop Action capture]\nName=Capture selected text\n"
                                   "Exec=quilltide capture\n"));

        const QString metainfo =
            installedFile(QStringLiteral("share/metainfo/com.quilltide.des.metainfo.xml"));
        // With --no-net the links in the metadata are not fetched, so the result does not depend
        // on a connection.
        const Run appstream =
            run(QStringLiteral("appstreamcli"),
                {QStringLiteral("validate"), QStringLiteral("--no-net"), metainfo});
        QVERIFY2(appstream.exitCode == 0, qPrintable(describe(appstream)));
    }

    void iconsAreRenderedAtEverySize() {
        for (const QString &size : iconSizes()) {
            const QImage icon(installedFile(
                QStringLiteral("share/icons/hicolor/%1x%1/apps/com.quilltide.des.png").arg(size)));
            // An icon that is missing or unreadable loads as a null image of width 0, so the test
            // stops here before any pixel is read. For "22" the middle pixel checked below is (11,
            // 11).
            QCOMPARE(icon.width(), size.toInt());
            QCOMPARE(icon.height(), size.toInt());
            // Drawn, not blank: the middle is opaque and the rounded corner is clear.
            QCOMPARE(qAlpha(icon.pixel(icon.width() / 2, icon.height() / 2)), 255);
            QCOMPARE(qAlpha(icon.pixel(0, 0)), 0);
        }
    }

    // Compares the unpacked page with what ManPage::render() gives in this test binary, so a page
    // packaged from older text fails.
    void manualPageIsTheProgramsOwn() {
        const Run page = run(QStringLiteral("gzip"),
                             {QStringLiteral("-dc"),
                              installedFile(QStringLiteral("share/man/man1/quilltide.1.gz"))});
        QCOMPARE(page.exitCode, 0);
        QCOMPARE(QString::fromUtf8(page.out), quilltide::ManPage::render());
    }

    void lintianFindsNoErrors() {
        // --fail-on error makes errors set the exit code, and a display limit of 0 lifts the cap
        // on repeated tags, so the log below is complete.
        const Run lintian =
            run(QStringLiteral("lintian"),
                {QStringLiteral("--fail-on"), QStringLiteral("error"),
                 QStringLiteral("--tag-display-limit"), QStringLiteral("0"), m_deb});
        // Warnings are reported, not failed on.
        for (const QByteArray &line : lintian.out.split('\n')) {
            // Splitting after the final line break leaves an empty last piece, which is skipped.
            if (!line.isEmpty())
                qInfo("lintian: %s", line.constData());
        }
        QVERIFY2(lintian.exitCode == 0, qPrintable(describe(lintian)));
        // Looks for error tags at the start of a line; the first line has no line break before it
        // and needs its own check.
        QVERIFY2(!lintian.out.contains("\nE: ") && !lintian.out.startsWith("E: "),
                 lintian.out.constData());
    }

    // A helper for the two tests below. Qt Test does not run it as a test, because it takes an
    // argument and returns a value.
    quilltide::BundleInstaller installerFor(const QString &program) const {
        quilltide::BundleInstaller::Options options;
        options.executablePath = program;
        // Points at a folder that no test creates, so the machine's own dpkg records stay out of
        // the answer.
        options.dpkgInfoDir = m_work.filePath(QStringLiteral("no-dpkg"));
        return quilltide::BundleInstaller(options);
    }

    // What `cmake --install` makes is never taken for a bundle, whatever else is there.
    void installPrefixIsNotABundle() {
        const QString prefix = m_work.filePath(QStringLiteral("prefix"));
        const Run install = run(QStringLiteral(QUILLTIDE_CMAKE_COMMAND),
                                {QStringLiteral("--install"), QStringLiteral(QUILLTIDE_BINARY_DIR),
                                 QStringLiteral("--prefix"), prefix});
        QVERIFY2(install.exitCode == 0, qPrintable(describe(install)));
        QVERIFY(!QFile::exists(prefix + QStringLiteral("/share/quilltide/bundle")));
        // The result is a reason for refusing, or nullopt when an update may go ahead. The wording
        // is checked as well, so a refusal on other grounds does not pass.
        const std::optional<QString> why =
            installerFor(prefix + QStringLiteral("/bin/quilltide")).whyNotInstallable();
        QVERIFY(why);
        QVERIFY2(why->contains(QStringLiteral("update it the way it was installed")),
                 qPrintable(*why));
    }

    void bundleRunsFromWhereverItIsUnpacked() {
        // A folder no build ever used, with a space in its name.
        const QString place = m_work.filePath(QStringLiteral("some where/else"));
        // tar -C needs an existing folder; mkpath makes both levels.
        QVERIFY(QDir().mkpath(place));
        const Run untar = run(QStringLiteral("tar"),
                              {QStringLiteral("-xzf"), m_bundle, QStringLiteral("-C"), place});
        QVERIFY2(untar.exitCode == 0, qPrintable(describe(untar)));
        // Everything sits under one top folder, so unpacking does not scatter files.
        QCOMPARE(QDir(place).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("quilltide-0.2.0-linux-x86_64")});
        const QDir top(place + QStringLiteral("/quilltide-0.2.0-linux-x86_64"));
        // entryList sorts by name, so the expected names must be in that order.
        QCOMPARE(
            top.entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
            (QStringList{QStringLiteral("bin"), QStringLiteral("lib"), QStringLiteral("share")}));
        QVERIFY(QFile::exists(
            top.filePath(QStringLiteral("share/applications/com.quilltide.des.desktop"))));
        // Stamped, listing exactly what it ships: the updater takes it for a bundle.
        const std::optional<quilltide::BundleStamp> stamp =
            quilltide::BundleStamp::read(top.path());
        QVERIFY(stamp);
        QCOMPARE(stamp->productId(), QStringLiteral("com.quilltide.des"));
        QCOMPARE(stamp->version(), QStringLiteral("0.2.0"));
        // An empty string means nothing foreign was found. This is asked before the program runs,
        // so it judges the folder as it was unpacked.
        QCOMPARE(stamp->foreignEntry(top.path()), QString());
        QCOMPARE(installerFor(top.filePath(QStringLiteral("bin/quilltide"))).whyNotInstallable(),
                 std::nullopt);

        QProcess process;
        // Starts from the normal environment and takes out both display variables, so the commands
        // must work without a graphical session.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("DISPLAY"));
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        process.setProcessEnvironment(environment);
        // Not the bundle's own folder, so the program cannot lean on the current directory to find
        // its files.
        process.setWorkingDirectory(m_work.path());
        process.start(top.filePath(QStringLiteral("bin/quilltide")), {QStringLiteral("--version")});
        // False after a minute or if the program did not start; the exit code means something only
        // once this holds.
        QVERIFY(process.waitForFinished(60000));
        QCOMPARE(process.exitCode(), 0);
        QCOMPARE(process.readAllStandardOutput(), QByteArray("Quilltide 0.2.0\n"));

        // A command runs from the bundle's own command-line module.
        environment.insert(QStringLiteral("QUILLTIDE_DATA_DIR"),
                           m_work.filePath(QStringLiteral("bundle-data")));
        // The process holds its own copy of the environment, so the change must be set again
        // before the second start. The fresh data folder keeps the user's history out, which is
        // why an empty list is expected.
        process.setProcessEnvironment(environment);
        process.start(top.filePath(QStringLiteral("bin/quilltide")),
                      {QStringLiteral("history"), QStringLiteral("--json")});
        QVERIFY(process.waitForFinished(60000));
        QCOMPARE(process.exitCode(), 0);
        QCOMPARE(process.readAllStandardOutput(), QByteArray("[]\n"));
    }
};

// Creates a QCoreApplication, so the tests need no display; QImage works without a GUI
// application.
QTEST_GUILESS_MAIN(TestPackaging)
#include "tst_packaging.moc"
