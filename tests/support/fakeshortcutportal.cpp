/*
 * Plays the portal's side of global shortcuts over D-Bus from a thread of its own. begin() starts
 * run(), which puts an Object on the bus and enters an event loop; there handleMessage() answers
 * method calls, notes what was asked and follows up with a Response signal. The setters, getters
 * and signal senders run on the caller's thread and reach the same Object through m_object under
 * m_mutex. They need a begin() that returned true and a thread that is still running, because
 * m_object is null outside that time.
 */
#include "fakeshortcutportal.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <QMutexLocker>

namespace quilltide::test {

namespace {

const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
const QString kConnectionName = QStringLiteral("fake-shortcut-portal");

// One entry of the bound shortcuts, a(sa{sv}).
struct BoundShortcut {
    QString id;
    QVariantMap properties;
};

} // namespace
} // namespace quilltide::test

// Has to stand at global scope, so the namespaces are closed before it and reopened after it.
Q_DECLARE_METATYPE(quilltide::test::BoundShortcut)

namespace quilltide::test {
namespace {

// The field order is the wire format: a string followed by a variant map gives (sa{sv}). The
// reader below has to keep the same order.
QDBusArgument &operator<<(QDBusArgument &argument, const BoundShortcut &shortcut) {
    argument.beginStructure();
    argument << shortcut.id << shortcut.properties;
    argument.endStructure();
    return argument;
}

// qDBusRegisterMetaType needs both directions, even though handleMessage() unpacks incoming
// entries by hand.
const QDBusArgument &operator>>(const QDBusArgument &argument, BoundShortcut &shortcut) {
    argument.beginStructure();
    argument >> shortcut.id >> shortcut.properties;
    argument.endStructure();
    return argument;
}

} // namespace

// Lives on the portal's thread; its state is read by the test's thread under the mutex.
class FakeShortcutPortal::Object final : public QDBusVirtualObject {
public:
    Object(QDBusConnection bus, QMutex &mutex)
        : m_bus(std::move(bus))
        , m_mutex(mutex) {}

    QString introspect(const QString &) const override { return {}; }

    // Returns true once a reply has been sent; false leaves the call to QtDBus as unhandled. The
    // lock covers the whole call, so a getter on the test's thread sees the state before or after
    // a call, not halfway.
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &) override {
        QMutexLocker lock(&m_mutex);
        const QString member = message.member();
        // Noted before the call is matched, so calls that end up unhandled are listed too.
        calls << member;
        if (message.interface() == u"org.freedesktop.host.portal.Registry" &&
            member == u"Register") {
            calls.last() += QLatin1Char(' ') + message.arguments().value(0).toString();
            m_bus.send(message.createReply());
            return true;
        }
        // The answer is 1 whichever property is asked for, wrapped in the variant that Get has to
        // return.
        if (message.interface() == u"org.freedesktop.DBus.Properties" && member == u"Get") {
            m_bus.send(message.createReply(QVariant::fromValue(QDBusVariant(1u))));
            return true;
        }
        // A session is closed by a call on its own object path, so the path is the handle to
        // record. Such paths arrive here because run() registers the object with SubPath.
        if (message.interface() == u"org.freedesktop.portal.Session" && member == u"Close") {
            closed << message.path();
            m_bus.send(message.createReply());
            return true;
        }
        if (message.interface() != kInterface || message.arguments().isEmpty())
            return false;
        // The options map is the last argument of both methods handled below.
        const auto options = qdbus_cast<QVariantMap>(message.arguments().constLast());
        // The caller can work out the request path in advance from its unique name and token:
        // ":1.42" with token "t7" becomes ".../request/1_42/t7".
        QString sender = message.service().mid(1);
        sender.replace(QLatin1Char('.'), QLatin1Char('_'));
        const QString request =
            QStringLiteral("%1/request/%2/%3")
                .arg(kPath, sender, options.value(QStringLiteral("handle_token")).toString());
        QVariantMap results;
        uint code = 0;
        if (member == u"CreateSession") {
            session = QStringLiteral("%1/session/%2/%3")
                          .arg(kPath, sender,
                               options.value(QStringLiteral("session_handle_token")).toString());
            results.insert(QStringLiteral("session_handle"), session);
        } else if (member == u"BindShortcuts") {
            ++bindCalls;
            code = bindAnswer;
            bound.clear();
            // The shortcut list is the second argument and arrives still marshalled, so it is
            // walked by hand. At least two arguments are required here.
            const auto list = message.arguments().at(1).value<QDBusArgument>();
            QList<BoundShortcut> given;
            list.beginArray();
            while (!list.atEnd()) {
                QString id;
                QVariantMap properties;
                list.beginStructure();
                list >> id >> properties;
                list.endStructure();
                const QString trigger =
                    properties.value(QStringLiteral("preferred_trigger")).toString();
                // An id "talk" with preferred trigger "CTRL+t" is kept as "talk=CTRL+t"; without a
                // trigger it is "talk=".
                bound << id + QLatin1Char('=') + trigger;
                given.append({id, {{QStringLiteral("trigger_description"), trigger}}});
            }
            list.endArray();
            // Only the answer is emptied; bound still shows what was requested.
            if (bindNothing)
                given.clear();
            results.insert(QStringLiteral("shortcuts"), QVariant::fromValue(given));
        } else {
            return false;
        }
        // The request handle goes out before the Response, even when nothing is held back.
        m_bus.send(message.createReply(QVariant::fromValue(QDBusObjectPath(request))));
        QDBusMessage response = QDBusMessage::createSignal(
            request, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
        response << code << results;
        // Applies to the Response of CreateSession as well as that of BindShortcuts.
        if (holding)
            held << response;
        else
            m_bus.send(response);
        return true;
    }

    QDBusConnection m_bus;
    QMutex &m_mutex;
    QString session;
    QStringList bound;
    QStringList closed;
    QStringList calls;
    QList<QDBusMessage> held;
    uint bindAnswer = 0;
    bool bindNothing = false;
    bool holding = false;
    int bindCalls = 0;
};

FakeShortcutPortal::FakeShortcutPortal(QString busAddress, QObject *parent)
    : QThread(parent)
    , m_address(std::move(busAddress)) {
    // Both the entry and its list must be registered before a Response can carry them in a
    // variant.
    qDBusRegisterMetaType<BoundShortcut>();
    qDBusRegisterMetaType<QList<BoundShortcut>>();
}

FakeShortcutPortal::~FakeShortcutPortal() {
    quit();
    wait();
}

bool FakeShortcutPortal::begin() {
    start();
    // m_started is written before the semaphore is released, so it can be read here without the
    // mutex.
    m_ready.acquire();
    return m_started;
}

// The inner block makes the connection handle and the Object go away before the named connection
// is dropped.
void FakeShortcutPortal::run() {
    {
        QDBusConnection bus = QDBusConnection::connectToBus(m_address, kConnectionName);
        Object object(bus, m_mutex);
        m_object = &object;
        // The object is registered before the name is claimed, so a caller that sees the name also
        // finds the path.
        m_started = bus.isConnected() &&
                    bus.registerVirtualObject(kPath, &object, QDBusConnection::SubPath) &&
                    bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop"));
        // Released on failure too; otherwise begin() would wait forever.
        m_ready.release();
        if (m_started)
            exec();
        bus.unregisterObject(kPath, QDBusConnection::UnregisterTree);
        QMutexLocker lock(&m_mutex);
        m_object = nullptr;
    }
    QDBusConnection::disconnectFromBus(kConnectionName);
}

void FakeShortcutPortal::setBindAnswer(uint code) {
    QMutexLocker lock(&m_mutex);
    m_object->bindAnswer = code;
}

void FakeShortcutPortal::setBindNothing(bool bindNothing) {
    QMutexLocker lock(&m_mutex);
    m_object->bindNothing = bindNothing;
}

void FakeShortcutPortal::setHolding(bool holding) {
    QMutexLocker lock(&m_mutex);
    m_object->holding = holding;
}

// Sends in the order held and leaves holding as it is, so later Responses are still kept back
// until the next call.
void FakeShortcutPortal::answerHeld() {
    QMutexLocker lock(&m_mutex);
    for (const QDBusMessage &response : std::as_const(m_object->held))
        m_object->m_bus.send(response);
    m_object->held.clear();
}

QStringList FakeShortcutPortal::bound() const {
    QMutexLocker lock(&m_mutex);
    return m_object->bound;
}

QString FakeShortcutPortal::session() const {
    QMutexLocker lock(&m_mutex);
    return m_object->session;
}

QStringList FakeShortcutPortal::closed() const {
    QMutexLocker lock(&m_mutex);
    return m_object->closed;
}

QStringList FakeShortcutPortal::calls() const {
    QMutexLocker lock(&m_mutex);
    return m_object->calls;
}

int FakeShortcutPortal::bindCalls() const {
    QMutexLocker lock(&m_mutex);
    return m_object->bindCalls;
}

void FakeShortcutPortal::press(const QString &id) const {
    emitShortcut(QStringLiteral("Activated"), id);
}

void FakeShortcutPortal::release(const QString &id) const {
    emitShortcut(QStringLiteral("Deactivated"), id);
}

// Needs an earlier CreateSession, since an empty string is no valid object path. The timestamp is
// explicitly 64-bit because the argument types make up the signal's signature.
void FakeShortcutPortal::emitShortcut(const QString &signal, const QString &id) const {
    QMutexLocker lock(&m_mutex);
    QDBusMessage message = QDBusMessage::createSignal(kPath, kInterface, signal);
    message << QVariant::fromValue(QDBusObjectPath(m_object->session)) << id << qulonglong(1)
            << QVariantMap();
    m_object->m_bus.send(message);
}

} // namespace quilltide::test

namespace quilltide::test {

// Sent from the session's own path, unlike the shortcut signals; session and closed keep their
// values.
void FakeShortcutPortal::endSession() const {
    QMutexLocker lock(&m_mutex);
    QDBusMessage message = QDBusMessage::createSignal(
        m_object->session, QStringLiteral("org.freedesktop.portal.Session"),
        QStringLiteral("Closed"));
    message << QVariantMap();
    m_object->m_bus.send(message);
}

} // namespace quilltide::test
