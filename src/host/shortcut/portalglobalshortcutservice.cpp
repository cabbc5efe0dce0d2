/*
 * Binds shortcuts through a D-Bus portal session and turns the portal's signals into shortcut
 * events. Registering and unregistering both wait for their turn, then have bindAll close the
 * current session, open a new one and bind the whole wanted list to it. The session path and the
 * list of registered accelerators are the shared state: incoming signals are checked against both
 * before anything is emitted. When a rebind fails, or the session or the portal goes away, all
 * registrations are dropped together, because they live and die with the one session.
 */
#include "host/shortcut/portalglobalshortcutservice.h"

#include "host/appidentity.h"
#include "host/error.h"
#include "host/logging.h"
#include "host/nextsignal.h"
#include "host/shortcut/accelerator.h"
#include "host/shortcut/portalrequest.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCall>
#include <QDBusServiceWatcher>
#include <QRandomGenerator>

#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <array>
#include <memory>
#include <utility>

namespace quilltide {

namespace {

const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
const QString kSessionInterface = QStringLiteral("org.freedesktop.portal.Session");
const QString kRegistryInterface = QStringLiteral("org.freedesktop.host.portal.Registry");

// One entry of BindShortcuts' a(sa{sv}).
struct PortalShortcut {
    // The accelerator text itself serves as the id, so the bind answer and the key signals can be
    // compared directly with the registered texts.
    QString id;
    QVariantMap properties;
};

} // namespace
} // namespace quilltide

// The metatype declaration has to stand at global scope and before the type's first use in a
// QVariant, which is why the namespace is closed and opened again around it.
Q_DECLARE_METATYPE(quilltide::PortalShortcut)

namespace quilltide {
namespace {

// The fields must be written in the order of the signature (sa{sv}), string first and then the
// map; the reading operator below has to keep the same order.
QDBusArgument &operator<<(QDBusArgument &argument, const PortalShortcut &shortcut) {
    argument.beginStructure();
    argument << shortcut.id << shortcut.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, PortalShortcut &shortcut) {
    argument.beginStructure();
    argument >> shortcut.id >> shortcut.properties;
    argument.endStructure();
    return argument;
}

QCoro::Task<QVariantMap> callAndAwaitResponse(QDBusConnection bus, QDBusMessage call,
                                              QString token) {
    return PortalRequest::callAndAwait(
        std::move(bus), std::move(call), std::move(token),
        QStringLiteral("the shortcut was declined in the desktop's dialog"));
}

} // namespace

// Ends a turn however the change that took it ends.
class PortalGlobalShortcutService::Turn final {
public:
    // Create this only after takeTurn has completed: the destructor frees the turn without
    // checking who holds it. Copying is disabled so that a turn is ended once.
    explicit Turn(PortalGlobalShortcutService *service)
        : m_service(service) {}
    ~Turn() { m_service->endTurn(); }
    Turn(const Turn &) = delete;
    Turn &operator=(const Turn &) = delete;

private:
    PortalGlobalShortcutService *m_service;
};

PortalGlobalShortcutService::PortalGlobalShortcutService(QDBusConnection bus, QObject *parent)
    : GlobalShortcutService(parent)
    , m_bus(std::move(bus)) {
    // The slots' argument types must be known by name before the bus can match them.
    qRegisterMetaType<QDBusObjectPath>();
    // Gives the entry and its list their D-Bus signatures; without them bindAll could neither send
    // the array nor read it back.
    qDBusRegisterMetaType<PortalShortcut>();
    qDBusRegisterMetaType<QList<PortalShortcut>>();
    // The portal's well-known name: signals from any other sender are not ours.
    const bool activated =
        m_bus.connect(kService, kPath, kInterface, QStringLiteral("Activated"), this,
                      SLOT(onActivated(QDBusObjectPath, QString, qulonglong, QVariantMap)));
    const bool deactivated =
        m_bus.connect(kService, kPath, kInterface, QStringLiteral("Deactivated"), this,
                      SLOT(onDeactivated(QDBusObjectPath, QString, qulonglong, QVariantMap)));
    // Sessions end when the desktop closes them or the portal itself goes away.
    const bool closed =
        m_bus.connect(kService, QString(), kSessionInterface, QStringLiteral("Closed"), this,
                      SLOT(onSessionClosed(QDBusMessage)));
    // All three signals are required. Without Closed, for example, registrations would still be
    // listed after the desktop had ended their session.
    if (!activated || !deactivated || !closed)
        throw Error(QStringLiteral("cannot listen to the desktop portal's shortcuts: %1")
                        .arg(m_bus.lastError().message()));
    // A program outside a sandbox has no application id the portal could look up, so the
    // desktop would name the binding after nothing: frontends that have the host registry take
    // ours before any other call. Older ones answer with an error nobody waits for.
    QDBusMessage registration = QDBusMessage::createMethodCall(kService, kPath, kRegistryInterface,
                                                               QStringLiteral("Register"));
    registration << identity::bundleIdentifier() << QVariantMap();
    m_bus.send(registration);
    // A portal that crashes sends no Closed signal, so the loss of its bus name is watched as
    // well.
    auto *watcher =
        new QDBusServiceWatcher(kService, m_bus, QDBusServiceWatcher::WatchForUnregistration, this);
    connect(watcher, &QDBusServiceWatcher::serviceUnregistered, this,
            &PortalGlobalShortcutService::onPortalGone);
}

PortalGlobalShortcutService::~PortalGlobalShortcutService() {
    closeSession();
}

// Reads the interface's version property and looks only at the kind of answer: an error reply and
// a timeout both count as unavailable. The calling thread is blocked meanwhile.
bool PortalGlobalShortcutService::isAvailable(const QDBusConnection &bus, int timeoutMs) {
    if (!bus.isConnected())
        return false;
    QDBusMessage get = QDBusMessage::createMethodCall(
        kService, kPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << kInterface << QStringLiteral("version");
    const QDBusMessage answer = bus.call(get, QDBus::Block, timeoutMs);
    return answer.type() == QDBusMessage::ReplyMessage;
}

// The modifiers come out in a fixed order whatever the order in the text: "Shift+Ctrl+Q" also
// becomes "CTRL+SHIFT+q".
QString PortalGlobalShortcutService::portalTrigger(const QString &accelerator) {
    const Accelerator parsed = Accelerator::parse(accelerator);
    QStringList parts;
    if (parsed.control)
        parts << QStringLiteral("CTRL");
    if (parsed.alt)
        parts << QStringLiteral("ALT");
    if (parsed.shift)
        parts << QStringLiteral("SHIFT");
    if (parsed.super)
        parts << QStringLiteral("LOGO");
    std::array<char, 64> name{};
    // The call returns the length of the name, or -1 for an invalid keysym. The plus key comes out
    // as "plus", so it cannot be mistaken for the separator.
    if (xkb_keysym_get_name(parsed.keysym, name.data(), name.size()) <= 0)
        throw Error(QStringLiteral("unknown key: %1").arg(accelerator));
    parts << QString::fromLatin1(name.data());
    return parts.join(QLatin1Char('+'));
}

// The token becomes the last element of the request's object path, so it may hold only letters,
// digits and underscores.
QString PortalGlobalShortcutService::nextToken() {
    // Unique per run and per process, so a stale answer never matches a new request.
    return QStringLiteral("quilltide%1_%2")
        .arg(QRandomGenerator::global()->generate())
        .arg(++m_tokens);
}

QCoro::Task<> PortalGlobalShortcutService::takeTurn() {
    // This must be a loop: one turnEnded can wake several waiters. The first to run sets m_busy,
    // and the others find it set and wait again. Nothing suspends between the last check and the
    // assignment.
    while (m_busy)
        co_await nextSignal(this, &PortalGlobalShortcutService::turnEnded);
    m_busy = true;
}

void PortalGlobalShortcutService::endTurn() {
    // Cleared before the signal, so that a waiter woken by it finds the turn free.
    m_busy = false;
    Q_EMIT turnEnded(QPrivateSignal());
}

void PortalGlobalShortcutService::closeSession() {
    if (m_session.isEmpty())
        return;
    m_bus.asyncCall(QDBusMessage::createMethodCall(kService, m_session,
                                                   QStringLiteral("org.freedesktop.portal.Session"),
                                                   QStringLiteral("Close")));
    // Forgotten at once, without waiting for the answer: signals still under way from the old
    // session then no longer match.
    m_session.clear();
}

// The list is taken by value, so changes to m_registered during the waits below do not alter what
// is being bound.
QCoro::Task<> PortalGlobalShortcutService::bindAll(QStringList accelerators) {
    // A session's shortcuts are bound once, so every change opens a fresh session.
    closeSession();
    // Reached when the last shortcut is unregistered: the old session is closed and no new one is
    // needed.
    if (accelerators.isEmpty())
        co_return;
    QDBusMessage create = QDBusMessage::createMethodCall(kService, kPath, kInterface,
                                                         QStringLiteral("CreateSession"));
    const QString createToken = nextToken();
    // Two separate tokens: the first names the request whose Response is awaited, the second names
    // the session being created.
    create << QVariantMap{{QStringLiteral("handle_token"), createToken},
                          {QStringLiteral("session_handle_token"), nextToken()}};
    const QVariantMap created = co_await callAndAwaitResponse(m_bus, create, createToken);
    // Older portals answer the handle as a string, newer ones as an object path.
    const QVariant handle = created.value(QStringLiteral("session_handle"));
    const QString session = handle.canConvert<QDBusObjectPath>()
                                ? handle.value<QDBusObjectPath>().path()
                                : handle.toString();
    if (session.isEmpty())
        throw Error(QStringLiteral("the desktop portal opened no session"));
    // Stored before binding, so that the error path below can close this session through
    // closeSession.
    m_session = session;

    QList<PortalShortcut> shortcuts;
    // The trigger is only a preference, which the desktop may replace. Each text has already
    // passed portalTrigger in registerShortcut before it could enter the list.
    for (const QString &accelerator : std::as_const(accelerators))
        shortcuts.append(
            {accelerator,
             {{QStringLiteral("description"), QStringLiteral("Capture the selected text")},
              {QStringLiteral("preferred_trigger"), portalTrigger(accelerator)}}});
    QDBusMessage bind = QDBusMessage::createMethodCall(kService, kPath, kInterface,
                                                       QStringLiteral("BindShortcuts"));
    const QString bindToken = nextToken();
    bind << QVariant::fromValue(QDBusObjectPath(session)) << QVariant::fromValue(shortcuts)
         << QString() << QVariantMap{{QStringLiteral("handle_token"), bindToken}};
    try {
        const QVariantMap bound = co_await callAndAwaitResponse(m_bus, bind, bindToken);
        // The desktop's dialog may leave a shortcut out; then it was not registered.
        if (bound.contains(QStringLiteral("shortcuts"))) {
            // The nested array arrives still marshalled inside the variant, and the cast unpacks
            // it with the reading operator above.
            const auto given = qdbus_cast<QList<PortalShortcut>>(
                bound.value(QStringLiteral("shortcuts")).value<QDBusArgument>());
            // One missing entry fails the whole change: if A and B were asked for and only A came
            // back, the error for B closes the session and A is lost too. An answer without a
            // "shortcuts" entry counts as success.
            for (const QString &accelerator : std::as_const(accelerators)) {
                const bool found =
                    std::any_of(given.cbegin(), given.cend(), [&](const PortalShortcut &entry) {
                        return entry.id == accelerator;
                    });
                if (!found)
                    throw Error(QStringLiteral("the desktop did not bind %1").arg(accelerator));
            }
        }
    } catch (const Error &) {
        // Leaves no half-bound session behind; the callers clear m_registered to match.
        closeSession();
        throw;
    }
}

QCoro::Task<> PortalGlobalShortcutService::registerShortcut(QString accelerator) {
    // Called only to throw on a text that cannot be bound. Doing it before the turn means a bad
    // accelerator neither waits nor costs the existing session.
    portalTrigger(accelerator);
    co_await takeTurn();
    const Turn turn(this);
    // Checked only once the turn is held, because the change waited for may have registered the
    // same accelerator.
    if (m_registered.contains(accelerator))
        throw Error(QStringLiteral("already registered: %1").arg(accelerator));
    // A copy, so the new accelerator is not listed until the portal has bound it.
    QStringList wanted = m_registered;
    wanted.append(accelerator);
    try {
        co_await bindAll(wanted);
    } catch (const Error &) {
        // The old session is gone with the failed change.
        m_registered.clear();
        throw;
    }
    m_registered = wanted;
    // Registering the same accelerator again replaces its old number with a new one, so events of
    // the two registrations can be told apart.
    m_ids.insert(accelerator, ++m_lastId);
    qCInfo(lcHost) << "The desktop portal bound" << accelerator;
}

QCoro::Task<> PortalGlobalShortcutService::unregisterShortcut(QString accelerator) {
    co_await takeTurn();
    const Turn turn(this);
    if (!m_registered.contains(accelerator))
        throw Error(QStringLiteral("not registered: %1").arg(accelerator));
    // Taken off the list before the rebind, so its events are dropped even while the portal is
    // still answering.
    m_registered.removeOne(accelerator);
    try {
        co_await bindAll(m_registered);
    } catch (const Error &) {
        // The other shortcuts are lost as well, since their session was closed before the new one
        // was tried.
        m_registered.clear();
        throw;
    }
}

QCoro::Task<bool> PortalGlobalShortcutService::isRegistered(QString accelerator) {
    // Answers at once without taking a turn; an accelerator whose first registration is still
    // pending reads as not registered.
    co_return m_registered.contains(accelerator);
}

void PortalGlobalShortcutService::report(const QDBusObjectPath &session, const QString &id,
                                         ShortcutState state) {
    // Drops signals from a session that has since been replaced, and presses of a new shortcut
    // whose registration has not completed yet.
    if (m_session.isEmpty() || session.path() != m_session || !m_registered.contains(id))
        return;
    Q_EMIT triggered({id, m_ids.value(id), state});
}

void PortalGlobalShortcutService::loseSession(const QString &reason) {
    // Already gone on the desktop's side: nothing to close.
    m_session.clear();
    // The list is emptied before the first signal, so receivers already see the accelerators as
    // unregistered, and the loop runs over its own copy whatever they change.
    const QStringList lost = std::exchange(m_registered, {});
    for (const QString &accelerator : lost)
        Q_EMIT registrationLost(accelerator, reason);
}

void PortalGlobalShortcutService::onSessionClosed(const QDBusMessage &message) {
    // Closed is subscribed for every object path, as the session's path is not known at
    // construction. The path comparison ignores a late Closed from a replaced session.
    if (!m_session.isEmpty() && message.path() == m_session)
        loseSession(QStringLiteral("the desktop closed the shortcuts session"));
}

void PortalGlobalShortcutService::onPortalGone() {
    if (!m_session.isEmpty())
        loseSession(QStringLiteral("the desktop portal stopped"));
}

void PortalGlobalShortcutService::onActivated(const QDBusObjectPath &session, const QString &id,
                                              qulonglong, const QVariantMap &) {
    report(session, id, ShortcutState::Pressed);
}

void PortalGlobalShortcutService::onDeactivated(const QDBusObjectPath &session, const QString &id,
                                                qulonglong, const QVariantMap &) {
    report(session, id, ShortcutState::Released);
}

} // namespace quilltide
