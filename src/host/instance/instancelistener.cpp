#include "host/instance/instancelistener.h"

#include <QFile>
#include <QLocalSocket>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <cstring>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace quilltide {

namespace {

// Out of descriptors: try again after this pause rather than spin on the waiting client.
constexpr int kResumeAfterMs = 200;

QString systemError() {
    return QString::fromLocal8Bit(strerror(errno));
}

} // namespace

InstanceListener::InstanceListener(Limits limits, QObject *parent)
    : QObject(parent)
    , m_limits(limits)
    , m_resume(new QTimer(this)) {
    m_resume->setSingleShot(true);
    m_resume->setInterval(kResumeAfterMs);
    connect(m_resume, &QTimer::timeout, this, [this] {
        if (m_notifier)
            m_notifier->setEnabled(true);
        acceptPending();
    });
}

InstanceListener::~InstanceListener() {
    close();
}

bool InstanceListener::listen(const QString &path) {
    close();
    const QByteArray native = QFile::encodeName(path);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (native.size() >= qsizetype(sizeof(address.sun_path))) {
        m_error = QStringLiteral("the path %1 is too long for a socket").arg(path);
        return false;
    }
    std::memcpy(address.sun_path, native.constData(), size_t(native.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        m_error = systemError();
        return false;
    }
    if (::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) != 0 ||
        ::chmod(native.constData(), S_IRUSR | S_IWUSR) != 0 || ::listen(fd, 16) != 0) {
        m_error = systemError();
        ::close(fd);
        return false;
    }
    m_fd = fd;
    m_notifier = new QSocketNotifier(qintptr(fd), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &InstanceListener::acceptPending);
    return true;
}

void InstanceListener::close() {
    if (m_fd < 0)
        return;
    delete m_notifier;
    m_notifier = nullptr;
    m_resume->stop();
    ::close(m_fd);
    m_fd = -1;
}

void InstanceListener::acceptPending() {
    while (m_fd >= 0) {
        const int client = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (client < 0) {
            if (errno == EINTR || errno == ECONNABORTED || errno == EPROTO)
                continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) {
                // Out of descriptors or memory: the server stays, accepting pauses a moment.
                m_notifier->setEnabled(false);
                m_resume->start();
            }
            return;
        }
        if (m_open >= m_limits.maxConnections) {
            ::close(client);
            continue;
        }
        auto *socket = new QLocalSocket(this);
        if (!socket->setSocketDescriptor(client)) {
            ::close(client);
            delete socket;
            continue;
        }
        ++m_open;
        connect(socket, &QObject::destroyed, this, [this] { --m_open; });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // Said nothing useful in time: dropped, so idle clients cannot hold every slot. A busy
        // start can keep the event loop from a waiting request past the time, so what has
        // arrived is read (and answered) first.
        QTimer::singleShot(m_limits.connectionTimeout, socket, [socket] {
            if (socket->state() == QLocalSocket::ConnectedState)
                socket->waitForReadyRead(0);
            if (socket->state() == QLocalSocket::ClosingState)
                return; // answered; goes once the answer is out
            socket->abort();
            socket->deleteLater();
        });
        Q_EMIT connected(socket);
    }
}

} // namespace quilltide
