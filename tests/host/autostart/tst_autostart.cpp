/*
 * Checks the text that an autostart entry produces and the file that the XDG service writes for
 * it. Some tests compare strings taken straight from AutostartEntry; others let
 * XdgAutostartService write into a temporary folder and then examine the result, by reading it
 * back or by running the desktop's own tools on it. The service's operations are tasks, and await
 * runs each to its end, so the file is in place before the next line looks at it. The tests share
 * no state but the process environment, which the round trip changes briefly and puts back.
 */
#include "awaittask.h"

#include "host/autostart/autostartentry.h"
#include "host/autostart/xdgautostartservice.h"
#include "host/error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

using namespace quilltide;
using namespace quilltide::test;

namespace {

// The name given here also decides the file name and the property list's label, which the tests
// below expect as "Quilltide.desktop" and "Label=Quilltide". The third member stays empty.
AutostartEntry entryFor(const QString &path) {
    return {QStringLiteral("Quilltide"), path, {}, QStringLiteral("com.quilltide.des")};
}

// A file that cannot be opened reads as an empty string, so a comparison with expected text fails
// instead of stopping the run.
QString readAll(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

// The keys and values of a launch-agent property list, in order ("key=value", arrays as
// "key=[a,b]", booleans as "key=true").
QStringList plistEntries(const QByteArray &bytes) {
    QStringList entries;
    QXmlStreamReader xml(bytes);
    // The last key seen is kept until its value arrives, since a property list writes the two as
    // siblings and not as parent and child.
    QString key;
    QStringList array;
    bool inArray = false;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            const QStringView name = xml.name();
            if (name == u"key") {
                // readElementText also consumes the closing tag, so the loop does not meet the end
                // of a key or string. It moves the reader on, which invalidates the name view; the
                // view is not used again after such a call.
                key = xml.readElementText();
            } else if (name == u"string") {
                const QString value = xml.readElementText();
                // Inside an array the strings are gathered, as they share one key; outside, a
                // string completes its entry at once.
                if (inArray)
                    array << value;
                else
                    entries << key + QLatin1Char('=') + value;
            } else if (name == u"array") {
                inArray = true;
                array.clear();
            } else if (name == u"true" || name == u"false") {
                // Booleans are empty elements, so the tag's own name is the value.
                entries << key + QLatin1Char('=') + name.toString();
            }
        } else if (xml.isEndElement() && xml.name() == u"array") {
            // The array becomes one entry only at its closing tag, when its strings are complete.
            inArray = false;
            entries << key + QStringLiteral("=[") + array.join(QLatin1Char(',')) + QLatin1Char(']');
        }
    }
    // A parse error becomes an entry of its own, so malformed XML makes the caller's comparison
    // fail and show the reason.
    if (xml.hasError())
        entries << QStringLiteral("error: ") + xml.errorString();
    return entries;
}

} // namespace

class TestAutostart : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The setting lasts for one test function, so it is made again before each one; any Qt warning
    // then fails the test.
    void init() { QTest::failOnWarning(QRegularExpression(QStringLiteral(".*"))); }

    void execQuoting_data() {
        QTest::addColumn<QString>("argument");
        QTest::addColumn<QString>("quoted");
        QTest::newRow("plain") << "/opt/quilltide/quilltide"
                               << "\"/opt/quilltide/quilltide\"";
        QTest::newRow("space") << "/home/a b/quilltide"
                               << "\"/home/a b/quilltide\"";
        // The dollar sign, backtick, double quote and backslash stay special inside double quotes,
        // so each gets a backslash: $HOME becomes \$HOME and \y becomes \\y.
        QTest::newRow("reserved") << "/x/$HOME`id`\"q\"\\y"
                                  << "\"/x/\\$HOME\\`id\\`\\\"q\\\"\\\\y\"";
        // A single percent sign would start a field code such as %f, so it is doubled.
        QTest::newRow("percent") << "/x/100%/q"
                                 << "\"/x/100%%/q\"";
        // These characters lose their meaning inside the quotes and must come through unchanged.
        QTest::newRow("shell characters") << "/x/a;b&c|d>e<f'g(h)*?#~"
                                          << "\"/x/a;b&c|d>e<f'g(h)*?#~\"";
    }
    void execQuoting() {
        QFETCH(QString, argument);
        QFETCH(QString, quoted);
        QCOMPARE(AutostartEntry::quoteExecArgument(argument), quoted);
    }

    void desktopEntryText() {
        QCOMPARE(entryFor(QStringLiteral("/opt/quilltide/quilltide")).desktopEntry(),
                 QStringLiteral("[Desktop Entry]\n"
                                "Type=Application\n"
                                "Name=Quilltide\n"
                                "Exec=\"/opt/quilltide/quilltide\"\n"
                                "Icon=com.quilltide.des\n"
                                "Terminal=false\n"
                                "X-GNOME-Autostart-enabled=true\n"));
        // Readers look for the program before they expand "%%": env is the program then.
        QVERIFY(entryFor(QStringLiteral("/x/100%/q"))
                    .desktopEntry()
                    .contains(QStringLiteral("Exec=/usr/bin/env \"/x/100%%/q\"\n")));
        // A backslash is escaped for the quoting and again for the key file.
        QVERIFY(entryFor(QStringLiteral("/x/a\\b"))
                    .desktopEntry()
                    .contains(QStringLiteral("Exec=\"/x/a\\\\\\\\b\"\n")));
        // An empty path, a relative one and one with a line break are refused. The last would
        // otherwise add a second Exec line to the file.
        for (const QString &bad :
             {QString(), QStringLiteral("quilltide"), QStringLiteral("/x/a\nExec=/bin/evil")}) {
            QVERIFY_THROWS_EXCEPTION(Error, entryFor(bad).desktopEntry());
        }
    }

    // The written entry is one the desktop's own checker accepts, with awkward paths too.
    void desktopEntryValidates_data() {
        QTest::addColumn<QString>("path");
        QTest::newRow("plain") << "/opt/quilltide/quilltide";
        QTest::newRow("awkward") << "/home/a b/$x `y` \"z\" 50%/\\q/quilltide";
    }
    void desktopEntryValidates() {
        QFETCH(QString, path);
        const QString validator = QStandardPaths::findExecutable("desktop-file-validate");
        if (validator.isEmpty())
            QSKIP("desktop-file-validate is not installed (scripts/setup.sh installs it)");
        QTemporaryDir folder;
        XdgAutostartService service(entryFor(path), folder.path());
        await(service.enable());
        QProcess check;
        check.start(validator, {service.entryPath()});
        // False when the program could not be started or ran past the default time limit, so the
        // exit code below belongs to a finished run.
        QVERIFY(check.waitForFinished());
        const QString output =
            QString::fromUtf8(check.readAllStandardOutput() + check.readAllStandardError());
        // Output counts as a failure even with exit code 0, so a mere warning from the checker is
        // caught too.
        QVERIFY2(check.exitCode() == 0 && output.trimmed().isEmpty(), qPrintable(output));
    }

    // systemd's XDG autostart reader makes a unit of the entry, also for a path with "%".
    void systemdReaderAcceptsTheEntry_data() {
        QTest::addColumn<QString>("folder");
        QTest::newRow("plain") << "plain";
        QTest::newRow("percent") << "100% sure";
    }
    void systemdReaderAcceptsTheEntry() {
        QFETCH(QString, folder);
        const QString generator =
            QStringLiteral("/usr/lib/systemd/user-generators/systemd-xdg-autostart-generator");
        if (!QFileInfo(generator).isExecutable())
            QSKIP("systemd's XDG autostart generator is not installed");
        QTemporaryDir home;
        const QString program = home.filePath(folder + QStringLiteral("/quilltide"));
        // The reader looks for the program on disk, so a real executable has to stand at the path
        // before the entry is read.
        QVERIFY(QDir().mkpath(QFileInfo(program).path()));
        {
            QFile file(program);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("#!/bin/sh\n");
            file.close();
            QVERIFY(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                        QFileDevice::ExeOwner));
        }
        // The last folder must be "autostart" below the one that XDG_CONFIG_HOME names for the
        // generator further down, or it would not find the entry.
        XdgAutostartService service(entryFor(program),
                                    home.filePath(QStringLiteral("config/autostart")));
        await(service.enable());
        const QString units = home.filePath(QStringLiteral("units"));
        QVERIFY(QDir().mkpath(units));
        QProcess run;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"),
                           home.filePath(QStringLiteral("config")));
        // Points to a folder that does not exist, which keeps the machine's own autostart entries
        // out; they would add units and break the count of one.
        environment.insert(QStringLiteral("XDG_CONFIG_DIRS"),
                           home.filePath(QStringLiteral("none")));
        run.setProcessEnvironment(environment);
        // A systemd generator takes three output folders, for normal, early and late units. One
        // folder serves for the three, so the unit is found wherever it goes.
        run.start(generator, {units, units, units});
        QVERIFY(run.waitForFinished());
        const QStringList made = QDir(units).entryList({QStringLiteral("*.service")}, QDir::Files);
        QVERIFY2(made.size() == 1, run.readAllStandardError().constData());
        const QByteArray unit = readAll(units + QLatin1Char('/') + made.first()).toUtf8();
        QVERIFY2(unit.contains("ExecStart="), unit.constData());
    }

    void roundTripInTheUserFolder() {
        QTemporaryDir home;
        const QByteArray previous = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
        // The folder and the service are both made while the variable points into the temporary
        // folder. It is put back before the first check, because a failed check leaves the
        // function at once.
        const QString folder = XdgAutostartService::userFolder();
        XdgAutostartService service(entryFor(QStringLiteral("/opt/quilltide/quilltide")));
        qputenv("XDG_CONFIG_HOME", previous);
        QCOMPARE(folder, home.filePath(QStringLiteral("config/autostart")));
        // The variable has its old value again here, so this also requires the service to keep the
        // folder it was built with.
        QCOMPARE(service.entryPath(), folder + QStringLiteral("/Quilltide.desktop"));

        QVERIFY(!await(service.isEnabled()));
        await(service.disable()); // nothing there: fine
        await(service.enable());  // the folder is made
        QVERIFY(await(service.isEnabled()));
        // The mask drops the 0x0700 bits, which describe the current user and repeat the owner's
        // rights here. What remains must be 0x6044, the usual mode 0644.
        QCOMPARE(QFile(service.entryPath()).permissions() & 0x7077,
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                     QFileDevice::ReadOther);
        await(service.enable()); // again: replaced, not doubled
        // Comparing the whole text shows that the second enable neither appended to the file nor
        // changed it.
        QCOMPARE(readAll(service.entryPath()),
                 entryFor(QStringLiteral("/opt/quilltide/quilltide")).desktopEntry());
        await(service.disable());
        QVERIFY(!QFile::exists(service.entryPath()));
        QVERIFY(!await(service.isEnabled()));
        // No temporary files left beside it.
        QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList());
    }

    // An entry the user switched off in the desktop's own settings counts as off.
    void switchedOffEntries() {
        QTemporaryDir folder;
        XdgAutostartService service(entryFor(QStringLiteral("/opt/q")), folder.path());
        for (const QByteArray &line :
             {QByteArray("Hidden=true"), QByteArray("X-GNOME-Autostart-enabled=false")}) {
            // Written by hand, as a settings program would do it. Opening for writing empties the
            // file, so the second round does not see the first one's line.
            QFile file(service.entryPath());
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("[Desktop Entry]\nType=Application\nExec=/opt/q\n" + line + "\n");
            file.close();
            QVERIFY(!await(service.isEnabled()));
        }
    }

    void enableFailsWhereNothingCanBeWritten() {
        QTemporaryDir home;
        // A file in the folder's place blocks the write for root too, which a read-only folder
        // would not.
        const QString blocker = home.filePath(QStringLiteral("file"));
        QFile file(blocker);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        // The folder's place is taken by a file.
        XdgAutostartService service(entryFor(QStringLiteral("/opt/q")), blocker);
        QVERIFY_THROWS_EXCEPTION(Error, await(service.enable()));
    }

    void launchAgentPlist() {
        AutostartEntry entry = entryFor(QStringLiteral("/Applications/Quilltide.app/Contents/"
                                                       "MacOS/Quilltide"));
        const QByteArray plist = entry.launchAgentPlist();
        // Checked on the raw bytes, since plistEntries passes over the document type and the
        // version.
        QVERIFY(plist.contains("<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                               "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">"));
        QVERIFY(plist.contains("<plist version=\"1.0\">"));
        QCOMPARE(plistEntries(plist),
                 QStringList({"Label=Quilltide",
                              "ProgramArguments=[/Applications/Quilltide.app/Contents/MacOS/"
                              "Quilltide]",
                              "RunAtLoad=true"}));
        // Markup in a path stays text.
        entry.executablePath = QStringLiteral("/Users/a&b/<q>/Quilltide");
        // Index 1 is the program's entry. The reader turns escapes back into characters, so a bare
        // ampersand in the output would show up here as a parse error.
        QCOMPARE(plistEntries(entry.launchAgentPlist()).at(1),
                 QStringLiteral("ProgramArguments=[/Users/a&b/<q>/Quilltide]"));
        // A relative path is refused here just as it is for the desktop entry.
        entry.executablePath = QStringLiteral("Quilltide");
        QVERIFY_THROWS_EXCEPTION(Error, entry.launchAgentPlist());
    }
};

QTEST_GUILESS_MAIN(TestAutostart)
#include "tst_autostart.moc"
