#include "host/instance/singleinstance.h"

#include "host/error.h"
#include "host/instance/instancefolder.h"
#include "host/logging.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QLockFile>
#include <QThread>

#include <algorithm>
#include <optional>

#include <sys/stat.h>

namespace quilltide {

namespace {

// The first start listens before its window is built, and answers only once its event loop
// runs: on a loaded machine that takes seconds.
constexpr int kAnswerTimeoutMs = 10000;

constexpr QByteArrayView kTokenField = "token=";
// A request word, then optionally " token=" and a token: tokens are a few dozen printable
// characters.
constexpr qint64 kLongestLine = 512;

QByteArray wireName(SingleInstance::Request request) {
    return request == SingleInstance::Request::Capture ? QByteArrayLiteral("capture")
                                                       : QByteArrayLiteral("activate");
}

// Printable ASCII without spaces, as X startup ids and xdg-activation tokens are; anything else
// is not passed on.
bool isToken(const QByteArray &token) {
    return !token.isEmpty() && token.size() < kLongestLine &&
           std::all_of(token.cbegin(), token.cend(), [](char c) { return c > ' ' && c < 127; });
}

} // namespace

SingleInstance::SingleInstance(const QString &dataDir, QObject *parent)
    : QObject(parent) {
    // The folder belongs to the user alone (mode 0700); one name per data folder.
    QString runtime;
    try {
        runtime = InstanceFolder::choose(dataDir);
    } catch (const Error &error) {
        m_problem = error.message();
        runtime = QDir(dataDir).absoluteFilePath(QStringLiteral("run"));
    }
    const QByteArray key =
        QCryptographicHash::hash(QDir(dataDir).absolutePath().toUtf8(), QCryptographicHash::Sha256)
            .toHex()
            .left(16);
    const QString base = runtime + QStringLiteral("/quilltide-") + QString::fromLatin1(key);
    m_socketPath = base + QStringLiteral(".sock");
    m_lock = std::make_unique<QLockFile>(base + QStringLiteral(".lock"));
    // Only a dead owner makes the lock stale, however long the window has been open.
    m_lock->setStaleLockTime(0);
}

SingleInstance::~SingleInstance() {
    if (m_server)
        m_server->close();
}

QString SingleInstance::launcherToken() {
    const QString token = qEnvironmentVariable("XDG_ACTIVATION_TOKEN");
    return token.isEmpty() ? qEnvironmentVariable("DESKTOP_STARTUP_ID") : token;
}

SingleInstance::Claim SingleInstance::claim(Request request, const QString &activationToken) {
    // Only entries of this user's own are trusted: another's lock or socket would take the
    // request (and the capture) or keep this start out.
    if (m_problem.isEmpty())
        m_problem = InstanceFolder::foreignEntry(m_lock->fileName(), S_IFREG);
    if (m_problem.isEmpty())
        m_problem = InstanceFolder::foreignEntry(m_socketPath, S_IFSOCK);
    if (!m_problem.isEmpty())
        return Claim::Refused;
    // A crashed run leaves its lock behind; QLockFile takes it over once its process is gone.
    if (m_lock->tryLock(0)) {
        listen();
        return Claim::Primary;
    }
    return deliver(request, activationToken) ? Claim::Delivered : Claim::Unreachable;
}

void SingleInstance::release() {
    if (m_server) {
        m_server->close();
        QFile::remove(m_socketPath);
    }
    if (m_lock->isLocked())
        m_lock->unlock();
}

void SingleInstance::listen() {
    // Whatever socket file is there was left by a run that no longer holds the lock.
    QFile::remove(m_socketPath);
    delete m_server;
    m_server = new InstanceListener(m_limits, this);
    if (!m_server->listen(m_socketPath)) {
        qCWarning(lcHost).noquote()
            << "Cannot listen for a second start:" << m_server->errorString();
        return;
    }
    connect(m_server, &InstanceListener::connected, this, &SingleInstance::serve);
}

void SingleInstance::serve(QLocalSocket *socket) {
    {
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (!socket->canReadLine()) {
                // A line is a few bytes; anything longer is not one of ours.
                if (socket->bytesAvailable() > kLongestLine)
                    socket->abort();
                return;
            }
            QByteArray line = socket->readLine(kLongestLine + 1);
            if (!line.endsWith('\n')) {
                socket->abort();
                return;
            }
            line.chop(1);
            const qsizetype space = line.indexOf(' ');
            const QByteArray word = space < 0 ? line : line.left(space);
            const QByteArray rest = space < 0 ? QByteArray() : line.mid(space + 1);
            const QByteArray token =
                rest.startsWith(kTokenField) ? rest.mid(kTokenField.size()) : QByteArray();
            std::optional<Request> request;
            if (word == wireName(Request::Activate))
                request = Request::Activate;
            else if (word == wireName(Request::Capture))
                request = Request::Capture;
            if (space >= 0 && !isToken(token))
                request.reset();
            socket->write(request ? QByteArrayLiteral("ok\n") : QByteArrayLiteral("unknown\n"));
            socket->disconnectFromServer();
            if (request)
                Q_EMIT requested(*request, QString::fromLatin1(token));
        });
    }
}

bool SingleInstance::deliver(Request request, const QString &activationToken) const {
    // The running instance may still be starting: its socket comes up shortly after the lock.
    QDeadlineTimer deadline(kAnswerTimeoutMs);
    QLocalSocket socket;
    while (true) {
        socket.connectToServer(m_socketPath);
        if (socket.waitForConnected(500))
            break;
        if (deadline.hasExpired())
            return false;
        QThread::msleep(100);
    }
    QByteArray line = wireName(request);
    // A token we could not pass on intact is left out: the request itself still counts.
    if (const QByteArray token = activationToken.toUtf8(); isToken(token))
        line += ' ' + kTokenField.toByteArray() + token;
    socket.write(line + '\n');
    if (!socket.waitForBytesWritten(kAnswerTimeoutMs))
        return false;
    while (!socket.canReadLine()) {
        if (!socket.waitForReadyRead(static_cast<int>(deadline.remainingTime())) ||
            deadline.hasExpired())
            break;
    }
    return socket.readLine() == QByteArrayLiteral("ok\n");
}

} // namespace quilltide
