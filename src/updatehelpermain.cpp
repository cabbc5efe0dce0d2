// quilltide-update-helper ARCHIVE SIGNATURE VERSION: run through pkexec when the bundle's
// folder is not writable. It only ever replaces the bundle it belongs to, with an archive it
// checks itself against the key it was built with.
#include "buildconfig.h"
#include "host/appidentity.h"
#include "host/error.h"
#include "host/update/bundleinstaller.h"
#include "host/update/elevatedinstall.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include <cstdio>

#include <grp.h>
#include <unistd.h>

using namespace quilltide;

namespace {

// The new program answers --version as the user who asked, not as the administrator.
bool answersVersion(const QString &program, const QString &version) {
    bool ok = false;
    const uid_t user = uid_t(qEnvironmentVariable("PKEXEC_UID").toUInt(&ok));
    QProcess process;
    // Starts empty, so the child sees just the two variables set here and inherits nothing from
    // the helper's own environment. The offscreen platform lets a Qt program start without a
    // display.
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(environment);
    if (ok && user != 0) {
        process.setChildProcessModifier([user] {
            const gid_t group = gid_t(user);
            // Order matters: setgroups and setgid need the privileges that setuid gives up, so
            // setuid comes last. This runs in the forked child before exec, hence _exit; status
            // 126 then fails the exit code check below.
            if (::setgroups(0, nullptr) != 0 || ::setgid(group) != 0 || ::setuid(user) != 0)
                ::_exit(126);
        });
    }
    process.setWorkingDirectory(QDir::rootPath());
    process.start(program, {QStringLiteral("--version")});
    // False after 30 seconds, but also when the program could not be started. The second wait
    // reaps the killed child before QProcess is destroyed.
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished();
        return false;
    }
    // The leading space makes the version match as a whole word: for 1.2.0, output ending in "
    // 1.2.0" passes and " 11.2.0" does not. Trimming removes the final newline first.
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0 &&
           process.readAllStandardOutput().trimmed().endsWith(' ' + version.toUtf8());
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    // The program name counts as the first argument. Exit status 2 means wrong usage, 1 a failed
    // install.
    if (arguments.size() != 4) {
        std::fputs("usage: quilltide-update-helper ARCHIVE SIGNATURE VERSION\n", stderr);
        return 2;
    }
    try {
        // <bundle>/lib/quilltide/quilltide-update-helper
        const QString self = QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath();
        // With the helper in /opt/q/lib/quilltide this gives /opt/q. cleanPath resolves ".."
        // purely as text, so symlinks must already be resolved, as canonicalFilePath does above.
        const QString bundle =
            QDir::cleanPath(QFileInfo(self).absolutePath() + QStringLiteral("/../.."));
        BundleInstaller::Options located;
        located.executablePath = bundle + QStringLiteral("/bin/quilltide");
        ElevatedInstall::Options options;
        // The target folder derives from the helper's own location; the command line has no say in
        // it.
        options.bundleFolder = BundleInstaller(located).bundleFolder();
        options.productId = identity::bundleIdentifier();
        options.publicKey = QByteArrayLiteral(QUILLTIDE_UPDATE_PUBKEY);
        options.installedVersion = identity::version();
        options.answersVersion = answersVersion;
        ElevatedInstall::run(options, arguments.at(1), arguments.at(2).toLatin1(), arguments.at(3));
    } catch (const Error &error) {
        std::fprintf(stderr, "%s\n", error.message().toLocal8Bit().constData());
        return 1;
    }
    return 0;
}
