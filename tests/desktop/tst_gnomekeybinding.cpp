// GNOME's custom shortcut for the capture, written with the real gsettings into a private
// dconf: a session bus of its own (dbus-run-session) and a temporary XDG_CONFIG_HOME, so the
// user's own settings are never read or touched.
#include "desktop/gnomekeybinding.h"

#include "host/permissions/shellscope.h"
#include "host/system/processshellservice.h"

#include "awaittask.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

using namespace quilltide;

namespace {

// Serves both as the schema that holds the list of custom shortcuts and as the stem of the schema
// for a single entry, which entryKey completes.
const QString kList = QStringLiteral("org.gnome.settings-daemon.plugins.media-keys");
const QString kOthers =
    QStringLiteral("/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/custom0/");

// Only standard output comes back, trimmed. A successful set prints nothing, and a program that
// fails or does not start gives an empty string as well, so callers learn the state from a later
// get.
QString gsettings(const QStringList &arguments) {
    QProcess process;
    process.start(QStringLiteral("gsettings"), arguments);
    process.waitForFinished(10000);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// The schema of a single shortcut has no fixed place, so gsettings needs it as SCHEMA:PATH, here
// with the path that belongs to the application's entry.
QString entryKey(const QString &key) {
    return gsettings({QStringLiteral("get"),
                      kList + QStringLiteral(".custom-keybinding:") + GnomeKeybinding::path(),
                      key});
}

} // namespace

class TestGnomeKeybinding final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The lists are in GVariant text form. An empty array carries the type prefix @as because []
    // alone does not say what it would contain, and parsing must also cope with the newline that
    // gsettings prints at the end.
    void listTextRoundTrips() {
        QCOMPARE(GnomeKeybinding::parseList("@as []"), QStringList());
        QCOMPARE(GnomeKeybinding::parseList("['/a/', '/b/']\n"), QStringList({"/a/", "/b/"}));
        QCOMPARE(GnomeKeybinding::formatList({}), QStringLiteral("@as []"));
        QCOMPARE(GnomeKeybinding::formatList({"/a/", "/b/"}), QStringLiteral("['/a/', '/b/']"));
        QCOMPARE(GnomeKeybinding::quoted("it's \\ here"), QStringLiteral("'it\\'s \\\\ here'"));
    }

    void writtenReadBackAndRemoved() {
        // The user's own custom shortcut is there first and must stay.
        QCOMPARE(gsettings({"set", kList, "custom-keybindings", "['" + kOthers + "']"}), QString());
        ProcessShellService shell{ShellScope(QString())};
        GnomeKeybinding binding(shell);
        QVERIFY(!test::await(binding.isWritten()));

        // The apostrophe in the path tests the quoting on the way to gsettings. When reading back,
        // GVariant prints a string that contains an apostrophe in double quotes, hence the
        // different quotes expected for the command below.
        test::await(binding.write("CommandOrControl+Shift+Q", "/opt/it's here/quilltide capture"));
        QVERIFY(test::await(binding.isWritten()));
        QCOMPARE(gsettings({"get", kList, "custom-keybindings"}),
                 "['" + kOthers + "', '" + GnomeKeybinding::path() + "']");
        QCOMPARE(entryKey("name"), QStringLiteral("'Quilltide capture'"));
        QCOMPARE(entryKey("command"), QStringLiteral("\"/opt/it's here/quilltide capture\""));
        QCOMPARE(entryKey("binding"), QStringLiteral("'<Control><Shift>q'"));

        // Written again with other keys: one entry, the new keys.
        test::await(binding.write("Alt+F5", "quilltide capture"));
        QCOMPARE(gsettings({"get", kList, "custom-keybindings"}),
                 "['" + kOthers + "', '" + GnomeKeybinding::path() + "']");
        QCOMPARE(entryKey("binding"), QStringLiteral("'<Alt>F5'"));

        test::await(binding.remove());
        QVERIFY(!test::await(binding.isWritten()));
        QCOMPARE(gsettings({"get", kList, "custom-keybindings"}), "['" + kOthers + "']");
        // Taking the path off the list does not clear the values stored under it, so the entry's
        // own keys are checked separately.
        QCOMPARE(entryKey("binding"), QStringLiteral("''"));
        QCOMPARE(entryKey("command"), QStringLiteral("''"));
        // Removing what is not there changes nothing and fails nothing.
        test::await(binding.remove());
        QCOMPARE(gsettings({"get", kList, "custom-keybindings"}), "['" + kOthers + "']");
    }
};

// The program runs twice: the outer run prepares the environment and starts itself again, the
// inner one tests. The variable marks the inner run; without it each run would start another. Exit
// code 77 goes with a printed SKIP line.
int main(int argc, char **argv) {
    // First run: start again inside a private session bus and configuration folder.
    if (!qEnvironmentVariableIsSet("QUILLTIDE_PRIVATE_DCONF")) {
        for (const char *program : {"dbus-run-session", "gsettings"}) {
            if (QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty()) {
                std::fprintf(stderr, "SKIP: %s is not installed\n", program);
                return 77;
            }
        }
        QTemporaryDir config;
        if (!config.isValid())
            return 1;
        // These must be set before the process starts, because the child inherits the environment
        // as it is at that moment.
        qputenv("QUILLTIDE_PRIVATE_DCONF", "1");
        qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
        qputenv("GSETTINGS_BACKEND", "dconf");
        QProcess run;
        run.setProcessChannelMode(QProcess::ForwardedChannels);
        // The "--" ends the options of dbus-run-session, so the test's own arguments reach the
        // test program untouched.
        QStringList arguments{QStringLiteral("--")};
        for (int i = 0; i < argc; ++i)
            arguments << QString::fromLocal8Bit(argv[i]);
        run.start(QStringLiteral("dbus-run-session"), arguments);
        // Waits without a limit: the temporary folder is deleted when this function returns, and
        // the inner run uses it until it ends.
        run.waitForFinished(-1);
        // The inner run's exit code is passed on, 77 for a skip included. A crash has no usable
        // exit code and becomes 1.
        return run.exitStatus() == QProcess::NormalExit ? run.exitCode() : 1;
    }
    QCoreApplication app(argc, argv);
    if (gsettings({QStringLiteral("list-keys"), kList}).isEmpty()) {
        std::fprintf(stderr, "SKIP: GNOME's media-keys schema is not installed "
                             "(gnome-settings-daemon-common)\n");
        return 77;
    }
    TestGnomeKeybinding test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_gnomekeybinding.moc"
