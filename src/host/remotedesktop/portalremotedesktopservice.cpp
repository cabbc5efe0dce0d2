/*
 * Presses key chords through the desktop portal over D-Bus, on one session that is opened when
 * first needed and then reused. openSession and pressChord both wait for a turn, create the
 * session if m_session is empty, and give the turn back when their Turn object is destroyed.
 * m_session is the state they share: createSession fills it, while a failed chord, a Closed signal
 * or the portal leaving the bus empties it. Property reads and key events go through callPortal
 * and end with their reply; the session requests go through PortalRequest, each with a token of
 * its own.
 */
#include "host/remotedesktop/portalremotedesktopservice.h"

#include "host/error.h"
#include "host/logging.h"
#include "host/nextsignal.h"
#include "host/shortcut/portalrequest.h"

#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QRandomGenerator>

#include <exception>
#include <memory>
#include <utility>

namespace quilltide {

namespace {

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.RemoteDesktop");
const QString kSessionInterface = QStringLiteral("org.freedesktop.portal.Session");
// The device types of SelectDevices and Start: 1 keyboard, 2 pointer, 4 touchscreen.
constexpr uint kKeyboard = 1;

QString declined() {
    return QStringLiteral("the desktop was not allowed to press keys for Quilltide");
}

// Makes `call` and answers its reply; throws Error with the portal's complaint when it refused.
QCoro::Task<QDBusMessage> callPortal(QDBusConnection bus, QDBusMessage call) {
    auto watcher = std::make_unique<QDBusPendingCallWatcher>(bus.asyncCall(call));
    // A call can be finished already, for instance when the bus is disconnected, and then there is
    // nothing to wait for.
    if (!watcher->isFinished())
        co_await nextSignal(watcher.get(), &QDBusPendingCallWatcher::finished);
    if (watcher->isError())
        throw Error(QStringLiteral("the desktop portal refused %1: %2")
                        .arg(call.member(), watcher->error().message()));
    co_return watcher->reply();
}

} // namespace

// Ends a turn however the chord that took it ends.
class PortalRemoteDesktopService::Turn final {
public:
    // Does not take the turn itself: make it right after takeTurn has finished, with no co_await
    // in between, or an exception could leave m_busy set for good.
    explicit Turn(PortalRemoteDesktopService *service)
        : m_service(service) {}
    ~Turn() { m_service->endTurn(); }
    Turn(const Turn &) = delete;
    Turn &operator=(const Turn &) = delete;

private:
    PortalRemoteDesktopService *m_service;
};

PortalRemoteDesktopService::PortalRemoteDesktopService(QDBusConnection bus, QObject *parent)
    : RemoteDesktopService(parent)
    , m_bus(std::move(bus)) {
    qRegisterMetaType<QDBusObjectPath>();
    // Without the signal a session the desktop ended would look alive until a key failed;
    // that failure still falls back to copying, so nothing more is done about it here.
    if (!m_bus.connect(kService, QString(), kSessionInterface, QStringLiteral("Closed"), this,
                       SLOT(onSessionClosed(QDBusMessage))))
        qCInfo(lcHost).noquote() << "Cannot hear the desktop portal's sessions end:"
                                 << m_bus.lastError().message();
    // A portal that crashes sends no Closed signal, so its name leaving the bus is watched as
    // well.
    auto *watcher =
        new QDBusServiceWatcher(kService, m_bus, QDBusServiceWatcher::WatchForUnregistration, this);
    connect(watcher, &QDBusServiceWatcher::serviceUnregistered, this,
            &PortalRemoteDesktopService::onPortalGone);
}

PortalRemoteDesktopService::~PortalRemoteDesktopService() {
    closeSession();
}

QCoro::Task<bool> PortalRemoteDesktopService::offersKeyboard() {
    if (!m_bus.isConnected())
        co_return false;
    QDBusMessage get = QDBusMessage::createMethodCall(
        kService, kPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << kInterface << QStringLiteral("AvailableDeviceTypes");
    try {
        const QDBusMessage answer = co_await callPortal(m_bus, get);
        // Properties.Get wraps the value in a variant; a reply without arguments unwraps to 0,
        // which counts as no keyboard.
        const QVariant types = answer.arguments().value(0).value<QDBusVariant>().variant();
        // The types are a bit mask: 3 (keyboard and pointer) gives true, 6 (pointer and
        // touchscreen) gives false.
        co_return (types.toUInt() & kKeyboard) != 0;
    } catch (const Error &error) {
        qCDebug(lcHost).noquote() << "No remote keyboard from the desktop portal:"
                                  << error.message();
        co_return false;
    }
}

// Keeps to letters, digits and underscores, because the portal makes the token an element of an
// object path.
QString PortalRemoteDesktopService::nextToken() {
    // Unique per run and per process, so a stale answer never matches a new request.
    return QStringLiteral("quilltide%1_%2")
        .arg(QRandomGenerator::global()->generate())
        .arg(++m_tokens);
}

QCoro::Task<> PortalRemoteDesktopService::takeTurn() {
    // A loop, since one turnEnded can wake several waiters: the first to resume sets m_busy and
    // the others must wait again.
    while (m_busy)
        co_await nextSignal(this, &PortalRemoteDesktopService::turnEnded);
    m_busy = true;
}

void PortalRemoteDesktopService::endTurn() {
    // Cleared before the signal, so that a waiter resumed by it finds the turn free.
    m_busy = false;
    Q_EMIT turnEnded(QPrivateSignal());
}

// Call it with the turn held and m_session empty. An Error from any step leaves m_session empty
// again.
QCoro::Task<> PortalRemoteDesktopService::createSession() {
    if (!m_bus.isConnected())
        throw Error(QStringLiteral("no session bus to reach the desktop portal on"));
    QDBusMessage create = QDBusMessage::createMethodCall(kService, kPath, kInterface,
                                                         QStringLiteral("CreateSession"));
    const QString createToken = nextToken();
    create << QVariantMap{{QStringLiteral("handle_token"), createToken},
                          {QStringLiteral("session_handle_token"), nextToken()}};
    const QVariantMap created =
        co_await PortalRequest::callAndAwait(m_bus, create, createToken, declined());
    // Older portals answer the handle as a string, newer ones as an object path.
    const QVariant handle = created.value(QStringLiteral("session_handle"));
    const QString session = handle.canConvert<QDBusObjectPath>()
                                ? handle.value<QDBusObjectPath>().path()
                                : handle.toString();
    if (session.isEmpty())
        throw Error(QStringLiteral("the desktop portal opened no session"));
    // Stored before the devices are chosen, so that closeSession can end this session if a later
    // step fails.
    m_session = session;
    try {
        QDBusMessage select = QDBusMessage::createMethodCall(kService, kPath, kInterface,
                                                             QStringLiteral("SelectDevices"));
        const QString selectToken = nextToken();
        select << QVariant::fromValue(QDBusObjectPath(session))
               << QVariantMap{{QStringLiteral("handle_token"), selectToken},
                              {QStringLiteral("types"), kKeyboard}};
        co_await PortalRequest::callAndAwait(m_bus, select, selectToken, declined());

        // Here the desktop asks the user.
        QDBusMessage start =
            QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Start"));
        const QString startToken = nextToken();
        // The empty string is the parent window: the desktop's dialog is attached to none.
        start << QVariant::fromValue(QDBusObjectPath(session)) << QString()
              << QVariantMap{{QStringLiteral("handle_token"), startToken}};
        const QVariantMap started =
            co_await PortalRequest::callAndAwait(m_bus, start, startToken, declined());
        // The request can succeed with fewer devices than asked for; a missing entry reads as 0
        // and fails here too.
        if ((started.value(QStringLiteral("devices")).toUInt() & kKeyboard) == 0)
            throw Error(QStringLiteral("the desktop granted no keyboard"));
    } catch (const Error &) {
        closeSession();
        throw;
    }
    qCInfo(lcHost) << "The desktop portal granted a remote keyboard";
}

void PortalRemoteDesktopService::closeSession() {
    if (m_session.isEmpty())
        return;
    // Sent without waiting for the reply, so the destructor and catch blocks, which cannot
    // co_await, may call this.
    m_bus.asyncCall(QDBusMessage::createMethodCall(kService, m_session, kSessionInterface,
                                                   QStringLiteral("Close")));
    // With the path forgotten, a Closed signal for this session no longer matches and
    // sessionClosed is not emitted.
    m_session.clear();
}

QCoro::Task<> PortalRemoteDesktopService::notifyKey(quint32 keysym, bool pressed) {
    QDBusMessage notify = QDBusMessage::createMethodCall(kService, kPath, kInterface,
                                                         QStringLiteral("NotifyKeyboardKeysym"));
    notify << QVariant::fromValue(QDBusObjectPath(m_session)) << QVariantMap()
           << static_cast<int>(keysym) << uint(pressed ? 1 : 0);
    co_await callPortal(m_bus, notify);
}

QCoro::Task<> PortalRemoteDesktopService::openSession() {
    co_await takeTurn();
    const Turn turn(this);
    // Checked only once the turn is held, because the previous holder may have just opened a
    // session.
    if (m_session.isEmpty())
        co_await createSession();
}

QCoro::Task<> PortalRemoteDesktopService::pressChord(QList<quint32> keysyms) {
    co_await takeTurn();
    const Turn turn(this);
    if (m_session.isEmpty())
        co_await createSession();
    // For Control_L, v the list becomes v, Control_L, so v is let go before Control_L.
    QList<quint32> down; // the keys pressed so far, the last one first
    // Carries the error out of the catch block, since the releases below need co_await.
    std::exception_ptr failure;
    for (const quint32 keysym : std::as_const(keysyms)) {
        try {
            co_await notifyKey(keysym, true);
        } catch (const Error &) {
            failure = std::current_exception();
            break;
        }
        // Reached only for a key the portal took; a refused one is never released.
        down.prepend(keysym);
    }
    // Even after a failure: a key left down would go on modifying what the user types next.
    for (const quint32 keysym : std::as_const(down)) {
        try {
            co_await notifyKey(keysym, false);
        } catch (const Error &) {
            // The first failure is the one reported; a failed release does not stop the remaining
            // ones.
            if (!failure)
                failure = std::current_exception();
        }
    }
    // Comes after the releases, because notifyKey needs the path in m_session.
    if (failure) {
        // A session that takes no keys is no use; the next chord asks for a new one.
        closeSession();
        std::rethrow_exception(failure);
    }
}

void PortalRemoteDesktopService::loseSession() {
    // Already gone on the desktop's side: nothing to close.
    m_session.clear();
    // Emitted after the clear, so a listener that asks hasSession gets false.
    Q_EMIT sessionClosed();
}

void PortalRemoteDesktopService::onSessionClosed(const QDBusMessage &message) {
    // The signal is connected for every object path, so Closed from other sessions arrives here
    // too and is told apart by its path.
    if (!m_session.isEmpty() && message.path() == m_session)
        loseSession();
}

void PortalRemoteDesktopService::onPortalGone() {
    // Without a session nothing was lost, and listeners hear nothing.
    if (!m_session.isEmpty())
        loseSession();
}

} // namespace quilltide
