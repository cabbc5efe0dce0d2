/*
 * Answers RemoteDesktop portal calls on a test bus from a separate thread and records them for the
 * test. begin() starts run(), which puts an Object on that thread's stack, registers it with the
 * bus and serves calls in an event loop until the destructor quits it. The test's thread reads and
 * changes the Object's state through the public methods, with one mutex guarding both sides. Those
 * methods dereference m_object, so they need a begin() that returned true.
 */
#include "fakeremotedesktopportal.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QMutexLocker>

namespace quilltide::test {

namespace {

const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.RemoteDesktop");
const QString kConnectionName = QStringLiteral("fake-remote-desktop-portal");

} // namespace

// Lives on the portal's thread; its state is read by the test's thread under the mutex.
class FakeRemoteDesktopPortal::Object final : public QDBusVirtualObject {
public:
    Object(QDBusConnection bus, QMutex &mutex)
        : m_bus(std::move(bus))
        , m_mutex(mutex) {}

    QString introspect(const QString &) const override { return {}; }

    // Holds the mutex for the whole call, so the test's thread never sees a half-recorded one.
    // Texts are noted before anything is decided, which means refused and unhandled calls leave
    // theirs too.
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &) override {
        QMutexLocker lock(&m_mutex);
        const QString member = message.member();
        for (const QVariant &argument : message.arguments())
            noteTexts(argument);
        if (message.interface() == u"org.freedesktop.DBus.Properties" && member == u"Get") {
            if (deviceTypes == 0 || message.arguments().value(0).toString() != kInterface) {
                m_bus.send(message.createErrorReply(QDBusError::UnknownProperty,
                                                    QStringLiteral("no such property")));
                return true;
            }
            // Properties.Get returns a D-Bus variant, hence the QDBusVariant around the number.
            m_bus.send(message.createReply(QVariant::fromValue(QDBusVariant(deviceTypes))));
            return true;
        }
        if (message.interface() == u"org.freedesktop.portal.Session" && member == u"Close") {
            calls << QStringLiteral("Close ") + message.path();
            m_bus.send(message.createReply());
            return true;
        }
        // The options are read with constLast() further down, which needs a non-empty argument
        // list.
        if (message.interface() != kInterface || message.arguments().isEmpty())
            return false;
        if (member == u"NotifyKeyboardKeysym") {
            const QString state = message.arguments().value(3).toUInt() == 1
                                      ? QStringLiteral("down")
                                      : QStringLiteral("up");
            // Recorded before the refusal check, so a refused key is listed as well. The symbol is
            // written in hex: 65507 with state 1 gives "Key ffe3 down".
            calls << QStringLiteral("Key %1 %2")
                         .arg(message.arguments().value(2).toInt(), 0, 16)
                         .arg(state);
            // Only the newest session's path is accepted; before the first CreateSession `session`
            // is empty and every key is refused.
            const QString path = qdbus_cast<QDBusObjectPath>(message.arguments().value(0)).path();
            if (message.arguments().value(2).toUInt() == refusedKey || path != session)
                m_bus.send(message.createErrorReply(QDBusError::AccessDenied,
                                                    QStringLiteral("no keyboard granted")));
            else
                m_bus.send(message.createReply());
            return true;
        }
        const auto options = qdbus_cast<QVariantMap>(message.arguments().constLast());
        // The request path is built from the caller's unique bus name and its token, so the caller
        // can work it out and subscribe beforehand. Sender ":1.42" with token "t1" becomes "1_42"
        // and then "/org/freedesktop/portal/desktop/request/1_42/t1".
        QString sender = message.service().mid(1);
        sender.replace(QLatin1Char('.'), QLatin1Char('_'));
        const QString request =
            QStringLiteral("%1/request/%2/%3")
                .arg(kPath, sender, options.value(QStringLiteral("handle_token")).toString());
        QVariantMap results;
        uint code = 0;
        if (member == u"CreateSession") {
            calls << member;
            session = QStringLiteral("%1/session/%2/%3")
                          .arg(kPath, sender,
                               options.value(QStringLiteral("session_handle_token")).toString());
            results.insert(QStringLiteral("session_handle"), session);
        } else if (member == u"SelectDevices") {
            calls << QStringLiteral("SelectDevices types=%1")
                         .arg(options.value(QStringLiteral("types")).toUInt());
        } else if (member == u"Start") {
            calls << member;
            ++starts;
            // Any code but 0 still produces a Response, only without the "devices" entry.
            code = startAnswer;
            if (code == 0)
                results.insert(QStringLiteral("devices"), 1u);
        } else {
            return false;
        }
        // The method reply carrying the request handle goes out before the signal that carries the
        // result, both on the same connection, so the caller receives them in that order.
        m_bus.send(message.createReply(QVariant::fromValue(QDBusObjectPath(request))));
        QDBusMessage response = QDBusMessage::createSignal(
            request, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
        response << code << results;
        m_bus.send(response);
        return true;
    }

    // Walks into option maps to find strings at any depth. A map received as a call argument
    // arrives as a still-packed QDBusArgument and has to be cast first. Object paths are a
    // different type and are not noted.
    void noteTexts(const QVariant &value) {
        if (value.typeId() == QMetaType::QString)
            texts << value.toString();
        else if (value.typeId() == QMetaType::QVariantMap)
            for (const QVariant &option : value.toMap())
                noteTexts(option);
        else if (value.userType() == qMetaTypeId<QDBusArgument>())
            noteTexts(qdbus_cast<QVariantMap>(value));
    }

    QDBusConnection m_bus;
    QMutex &m_mutex;
    QString session;
    QStringList calls;
    QStringList texts;
    uint startAnswer = 0;
    uint deviceTypes = 1;
    quint32 refusedKey = 0;
    int starts = 0;
};

FakeRemoteDesktopPortal::FakeRemoteDesktopPortal(QString busAddress, QObject *parent)
    : QThread(parent)
    , m_address(std::move(busAddress)) {}

// A QThread must not be destroyed while it runs, so this waits for run() to finish its cleanup.
FakeRemoteDesktopPortal::~FakeRemoteDesktopPortal() {
    quit();
    wait();
}

// Blocks until run() releases the semaphore, by which time both m_object and m_started are set.
bool FakeRemoteDesktopPortal::begin() {
    start();
    m_ready.acquire();
    return m_started;
}

void FakeRemoteDesktopPortal::run() {
    {
        // The inner block makes `bus` and `object` go away before the named connection is closed
        // at the end.
        QDBusConnection bus = QDBusConnection::connectToBus(m_address, kConnectionName);
        Object object(bus, m_mutex);
        m_object = &object;
        // SubPath also routes calls on paths below kPath to the object, which Close on a session
        // path relies on. The name is claimed last, so whoever sees it finds the object already in
        // place.
        m_started = bus.isConnected() &&
                    bus.registerVirtualObject(kPath, &object, QDBusConnection::SubPath) &&
                    bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop"));
        m_ready.release();
        if (m_started)
            exec();
        // The object lives on this stack, so the bus has to let go of it before the block ends.
        bus.unregisterObject(kPath, QDBusConnection::UnregisterTree);
        QMutexLocker lock(&m_mutex);
        m_object = nullptr;
    }
    QDBusConnection::disconnectFromBus(kConnectionName);
}

void FakeRemoteDesktopPortal::setStartAnswer(uint code) {
    QMutexLocker lock(&m_mutex);
    m_object->startAnswer = code;
}

void FakeRemoteDesktopPortal::setDeviceTypes(uint types) {
    QMutexLocker lock(&m_mutex);
    m_object->deviceTypes = types;
}

void FakeRemoteDesktopPortal::setRefusedKey(quint32 keysym) {
    QMutexLocker lock(&m_mutex);
    m_object->refusedKey = keysym;
}

QStringList FakeRemoteDesktopPortal::calls() const {
    QMutexLocker lock(&m_mutex);
    return m_object->calls;
}

QStringList FakeRemoteDesktopPortal::texts() const {
    QMutexLocker lock(&m_mutex);
    return m_object->texts;
}

QString FakeRemoteDesktopPortal::session() const {
    QMutexLocker lock(&m_mutex);
    return m_object->session;
}

int FakeRemoteDesktopPortal::starts() const {
    QMutexLocker lock(&m_mutex);
    return m_object->starts;
}

// Sends Closed from the path of the newest session, so a CreateSession must have come first. The
// stored path stays as it is, and session() still returns it afterwards.
void FakeRemoteDesktopPortal::endSession() const {
    QMutexLocker lock(&m_mutex);
    QDBusMessage message = QDBusMessage::createSignal(
        m_object->session, QStringLiteral("org.freedesktop.portal.Session"),
        QStringLiteral("Closed"));
    message << QVariantMap();
    m_object->m_bus.send(message);
}

} // namespace quilltide::test
