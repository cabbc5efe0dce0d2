/*
 * Starts GNOME Keyring on a private bus and reads, stores and clears its secrets by running
 * secret-tool. The constructor stops at the first step that fails and leaves the reason in
 * m_problem, so look there before using the rest. environment() is the common link: the daemon and
 * the secret-tool runs both get the bus address from it. A secret is found by its schema and
 * folder, so the three calls that use them must keep the same attributes.
 */
#include "secretservicesession.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QThread>

namespace quilltide::test {

namespace {

constexpr int kStartMs = 15000;

// Asks the process to quit, gives it 5 s, then kills it and waits again so that it is reaped. A
// null pointer is fine: that is the state when no keyring was asked for or its program was not
// found.
void stop(std::unique_ptr<QProcess> &process) {
    if (!process)
        return;
    if (process->state() != QProcess::NotRunning) {
        process->terminate();
        if (!process->waitForFinished(5000)) {
            process->kill();
            process->waitForFinished(5000);
        }
    }
    process.reset();
}

} // namespace

SecretServiceSession::SecretServiceSession(Keyring keyring) {
    if (!m_root.isValid()) {
        m_problem = QStringLiteral("no temporary folder");
        return;
    }
    if (m_bus.address().isEmpty()) {
        m_problem = QStringLiteral("dbus-daemon did not start");
        return;
    }
    if (keyring == Keyring::gnomeKeyring)
        startKeyring();
}

// Stops the keyring while its bus is still up: m_bus is a member, destroyed only after this body.
SecretServiceSession::~SecretServiceSession() {
    stop(m_keyring);
}

QProcessEnvironment SecretServiceSession::environment() const {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_bus.address());
    return environment;
}

bool SecretServiceSession::startKeyring() {
    const QString program = QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon"));
    if (program.isEmpty()) {
        m_problem = QStringLiteral("gnome-keyring-daemon is not installed");
        return false;
    }
    // Its own home and runtime folder: the keyring files and control socket live there.
    QDir root(m_root.path());
    root.mkpath(QStringLiteral("home/.local/share"));
    root.mkpath(QStringLiteral("runtime"));
    // A runtime folder is meant to be open to its owner alone, hence mode 0700.
    QFile::setPermissions(root.filePath(QStringLiteral("runtime")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcessEnvironment environment = this->environment();
    environment.insert(QStringLiteral("HOME"), root.filePath(QStringLiteral("home")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"),
                       root.filePath(QStringLiteral("home/.local/share")));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), root.filePath(QStringLiteral("runtime")));
    // Without these two the daemon is not pointed at the display the test was started from.
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    m_keyring = std::make_unique<QProcess>();
    m_keyring->setProcessEnvironment(environment);
    m_keyring->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // --unlock reads the login keyring's password from standard input and creates the
    // keyring unlocked with it: no prompt is needed.
    m_keyring->start(program, {QStringLiteral("--unlock"), QStringLiteral("--foreground"),
                               QStringLiteral("--components=secrets")});
    if (!m_keyring->waitForStarted(kStartMs)) {
        m_problem = QStringLiteral("gnome-keyring-daemon did not start");
        return false;
    }
    // Written out here: no event loop runs while the bus is polled below.
    m_keyring->write("test-keyring-password");
    m_keyring->waitForBytesWritten(kStartMs);
    // The password is sent without a newline; closing the pipe marks its end.
    m_keyring->closeWriteChannel();
    if (!waitForName(QStringLiteral("org.freedesktop.secrets"))) {
        m_problem = QStringLiteral("gnome-keyring-daemon did not offer the Secret Service");
        return false;
    }
    return true;
}

bool SecretServiceSession::waitForName(const QString &name) {
    QDBusConnection bus = m_bus.connect(QStringLiteral("secret-service-session"));
    const QDeadlineTimer deadline(kStartMs);
    // Asks every 50 ms for at most 15 s, about 300 times. A lost connection ends the wait early,
    // and an error reply reads as false, so it just leads to another round.
    while (bus.isConnected() && !deadline.hasExpired()) {
        if (bus.interface()->isServiceRegistered(name).value())
            return true;
        QThread::msleep(50);
    }
    return false;
}

// The caller owns the returned process; the three callers here hold it in a unique_ptr. Input
// written before the program is up is buffered, and the channel closes once it is sent, so lookup
// and clear, which pass none, see end of input at once.
QProcess *SecretServiceSession::secretTool(const QStringList &arguments,
                                           const QByteArray &input) const {
    auto *process = new QProcess;
    process->setProcessEnvironment(environment());
    process->start(QStringLiteral("secret-tool"), arguments);
    process->write(input);
    process->closeWriteChannel();
    process->waitForFinished(kStartMs);
    return process;
}

std::optional<QByteArray> SecretServiceSession::storedSecret(const QString &dataDir) const {
    const std::unique_ptr<QProcess> tool(
        secretTool({QStringLiteral("lookup"), QStringLiteral("xdg:schema"),
                    QStringLiteral("com.quilltide.des"), QStringLiteral("vault"), dataDir}));
    if (tool->exitStatus() != QProcess::NormalExit || tool->exitCode() != 0)
        return std::nullopt;
    const QByteArray secret = tool->readAllStandardOutput();
    // A successful run that prints nothing counts as no secret, so a caller never gets an empty
    // value.
    if (secret.isEmpty())
        return std::nullopt;
    return secret;
}

bool SecretServiceSession::forgetSecret(const QString &dataDir) const {
    const std::unique_ptr<QProcess> tool(
        secretTool({QStringLiteral("clear"), QStringLiteral("xdg:schema"),
                    QStringLiteral("com.quilltide.des"), QStringLiteral("vault"), dataDir}));
    return tool->exitStatus() == QProcess::NormalExit && tool->exitCode() == 0;
}

// The secret travels over standard input, where secret-tool reads it, and so stays out of the
// argument list. Attributes match as exact text: a secret stored for "/a/" is not found under
// "/a".
bool SecretServiceSession::storeSecret(const QString &dataDir, const QByteArray &secret) const {
    const std::unique_ptr<QProcess> tool(
        secretTool({QStringLiteral("store"), QStringLiteral("--label=older release"),
                    QStringLiteral("xdg:schema"), QStringLiteral("com.quilltide.des"),
                    QStringLiteral("vault"), dataDir},
                   secret));
    return tool->exitStatus() == QProcess::NormalExit && tool->exitCode() == 0;
}

} // namespace quilltide::test
