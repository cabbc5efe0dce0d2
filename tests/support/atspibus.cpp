#include "atspibus.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>

namespace quilltide::test {

namespace {

const QString kAccessible = QStringLiteral("org.a11y.atspi.Accessible");
const QString kRootPath = QStringLiteral("/org/a11y/atspi/accessible/root");
// Qt's other objects are this and a number counting up from 2^31.
const QString kObjectPrefix = QStringLiteral("/org/a11y/atspi/accessible/");
// AT-SPI's state bit for an object that is on screen.
constexpr int kStateShowing = 25;
constexpr int kCallTimeoutMs = 2000;

} // namespace

// What a desktop session's accessibility launcher answers on the session bus: where the
// accessibility bus is (here the same bus), and that it is switched on.
class AtSpiBus::Launcher final : public QDBusVirtualObject {
public:
    explicit Launcher(QString address)
        : m_address(std::move(address)) {}

    QString introspect(const QString &) const override { return {}; }

    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override {
        if (message.member() == QLatin1String("GetAddress"))
            return connection.send(message.createReply(m_address));
        if (message.member() == QLatin1String("Get"))
            return connection.send(message.createReply(QVariant::fromValue(QDBusVariant(true))));
        return false;
    }

private:
    QString m_address;
};

AtSpiBus::AtSpiBus()
    : m_connection(QDBusConnection(QString())) {
    if (!isValid())
        return;
    m_connection = m_bus.connect(QStringLiteral("atspi-reader"));
    m_launcher = std::make_unique<Launcher>(m_bus.address());
    m_connection.registerVirtualObject(QStringLiteral("/org/a11y/bus"), m_launcher.get());
    m_connection.registerService(QStringLiteral("org.a11y.Bus"));
}

AtSpiBus::~AtSpiBus() {
    if (m_connection.isConnected())
        m_connection.unregisterObject(QStringLiteral("/org/a11y/bus"));
}

QProcessEnvironment AtSpiBus::environment(QProcessEnvironment base) const {
    // The bus is the program's session bus, where Qt looks for the accessibility launcher.
    base.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_bus.address());
    base.remove(QStringLiteral("AT_SPI_BUS_ADDRESS"));
    base.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    return base;
}

QList<AtSpiBus::Node> AtSpiBus::applications(const QString &name) const {
    QDBusMessage list = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("ListNames"));
    const QDBusMessage names = m_connection.call(list, QDBus::BlockWithGui, kCallTimeoutMs);
    QList<Node> found;
    if (names.type() != QDBusMessage::ReplyMessage || names.arguments().isEmpty())
        return found;
    for (const QString &service : names.arguments().first().toStringList()) {
        if (!service.startsWith(QLatin1Char(':')) || service == m_connection.baseService())
            continue;
        const Node root{service, kRootPath};
        if (this->name(root) == name)
            found.append(root);
    }
    return found;
}

QString AtSpiBus::name(const Node &node) const {
    QDBusMessage get = QDBusMessage::createMethodCall(
        node.service, node.path, QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("Get"));
    get << kAccessible << QStringLiteral("Name");
    const QDBusMessage reply = m_connection.call(get, QDBus::BlockWithGui, kCallTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    return reply.arguments().first().value<QDBusVariant>().variant().toString();
}

QString AtSpiBus::roleName(const Node &node) const {
    const QDBusMessage reply =
        m_connection.call(QDBusMessage::createMethodCall(node.service, node.path, kAccessible,
                                                         QStringLiteral("GetRoleName")),
                          QDBus::BlockWithGui, kCallTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    return reply.arguments().first().toString();
}

bool AtSpiBus::isShowing(const Node &node) const {
    const QDBusMessage reply =
        m_connection.call(QDBusMessage::createMethodCall(node.service, node.path, kAccessible,
                                                         QStringLiteral("GetState")),
                          QDBus::BlockWithGui, kCallTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return false;
    const QDBusArgument words = reply.arguments().first().value<QDBusArgument>();
    QList<quint32> states;
    words.beginArray();
    while (!words.atEnd()) {
        quint32 word = 0;
        words >> word;
        states.append(word);
    }
    words.endArray();
    return !states.isEmpty() && (states.first() & (1u << kStateShowing)) != 0;
}

QList<AtSpiBus::Node> AtSpiBus::children(const Node &node) const {
    const QDBusMessage reply =
        m_connection.call(QDBusMessage::createMethodCall(node.service, node.path, kAccessible,
                                                         QStringLiteral("GetChildren")),
                          QDBus::BlockWithGui, kCallTimeoutMs);
    QList<Node> found;
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return found;
    const QDBusArgument list = reply.arguments().first().value<QDBusArgument>();
    list.beginArray();
    while (!list.atEnd()) {
        QString service;
        QDBusObjectPath path;
        list.beginStructure();
        list >> service >> path;
        list.endStructure();
        found.append(Node{service, path.path()});
        bool number = false;
        const quint32 id = path.path().mid(kObjectPrefix.size()).toUInt(&number);
        if (number && path.path().startsWith(kObjectPrefix))
            m_highestSeen = qMax(m_highestSeen, id);
    }
    list.endArray();
    return found;
}

template <typename Visit> void AtSpiBus::walkShowing(const Node &from, const Visit &visit) const {
    for (const Node &child : children(from)) {
        if (!isShowing(child))
            continue;
        if (!visit(child))
            return;
        walkShowing(child, visit);
    }
}

std::optional<AtSpiBus::Node> AtSpiBus::findShowing(const Node &from, const QString &role,
                                                    const QString &name) const {
    std::optional<Node> found;
    walkShowing(from, [&](const Node &node) {
        if (!found && roleName(node) == role && (name.isEmpty() || this->name(node) == name))
            found = node;
        return !found;
    });
    return found;
}

std::optional<AtSpiBus::Node> AtSpiBus::findShowingWindow(const Node &application,
                                                          const QString &role,
                                                          const QString &name) const {
    for (const Node &window : children(application)) {
        if (roleName(window) == role && this->name(window) == name && isShowing(window))
            return window;
    }
    return std::nullopt;
}

std::optional<AtSpiBus::Node> AtSpiBus::findNewPopup(const Node &application,
                                                     const QString &role) const {
    // The popup itself may not be numbered until something asks for it, but what it shows
    // is: the popup is found above the first of its new objects. The numbers of objects that
    // went away stay unused, so a short run of them is passed over.
    constexpr int kGap = 16;
    int missing = 0;
    for (quint32 id = m_highestSeen + 1; missing < kGap; ++id) {
        Node node{application.service, kObjectPrefix + QString::number(id)};
        if (roleName(node).isEmpty()) {
            ++missing;
            continue;
        }
        missing = 0;
        for (int level = 0; level < 8 && !node.path.isEmpty(); ++level) {
            if (node.path == kRootPath)
                break;
            if (roleName(node) == role && isShowing(node))
                return node;
            node = parent(node);
        }
    }
    return std::nullopt;
}

AtSpiBus::Node AtSpiBus::parent(const Node &node) const {
    QDBusMessage get = QDBusMessage::createMethodCall(
        node.service, node.path, QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("Get"));
    get << kAccessible << QStringLiteral("Parent");
    const QDBusMessage reply = m_connection.call(get, QDBus::BlockWithGui, kCallTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    const QDBusArgument reference =
        reply.arguments().first().value<QDBusVariant>().variant().value<QDBusArgument>();
    QString service;
    QDBusObjectPath path;
    reference.beginStructure();
    reference >> service >> path;
    reference.endStructure();
    return Node{service, path.path()};
}

QStringList AtSpiBus::showingNames(const Node &from, const QString &role) const {
    QStringList names;
    walkShowing(from, [&](const Node &node) {
        if (roleName(node) == role)
            names.append(name(node));
        return true;
    });
    return names;
}

void AtSpiBus::press(const Node &node) const {
    QDBusMessage action = QDBusMessage::createMethodCall(node.service, node.path,
                                                         QStringLiteral("org.a11y.atspi.Action"),
                                                         QStringLiteral("DoAction"));
    action << 0;
    // A button may open a dialog that runs its own event loop: the answer is not awaited.
    m_connection.send(action);
}

} // namespace quilltide::test
