#include "atspibus.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>

namespace quilltide::test {

namespace {

const QString kAccessible = QStringLiteral("org.a11y.atspi.Accessible");
const QString kRootPath = QStringLiteral("/org/a11y/atspi/accessible/root");
// AT-SPI's state bit for an object that is on screen.
constexpr int kStateShowing = 25;
constexpr int kCallTimeoutMs = 5000;

} // namespace

AtSpiBus::AtSpiBus()
    : m_connection(QDBusConnection(QString())) {
    if (isValid())
        m_connection = m_bus.connect(QStringLiteral("atspi-reader"));
}

QProcessEnvironment AtSpiBus::environment(QProcessEnvironment base) const {
    // Qt publishes its tree on the bus this names, with no desktop session needed to find it.
    base.insert(QStringLiteral("AT_SPI_BUS_ADDRESS"), m_bus.address());
    base.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    return base;
}

QList<AtSpiBus::Node> AtSpiBus::applications(const QString &name) const {
    QDBusMessage list = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("ListNames"));
    const QDBusMessage names = m_connection.call(list, QDBus::Block, kCallTimeoutMs);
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
    const QDBusMessage reply = m_connection.call(get, QDBus::Block, kCallTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    return reply.arguments().first().value<QDBusVariant>().variant().toString();
}

QString AtSpiBus::roleName(const Node &node) const {
    const QDBusMessage reply =
        m_connection.call(QDBusMessage::createMethodCall(node.service, node.path, kAccessible,
                                                         QStringLiteral("GetRoleName")),
                          QDBus::Block, kCallTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    return reply.arguments().first().toString();
}

bool AtSpiBus::isShowing(const Node &node) const {
    const QDBusMessage reply =
        m_connection.call(QDBusMessage::createMethodCall(node.service, node.path, kAccessible,
                                                         QStringLiteral("GetState")),
                          QDBus::Block, kCallTimeoutMs);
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
                          QDBus::Block, kCallTimeoutMs);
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
