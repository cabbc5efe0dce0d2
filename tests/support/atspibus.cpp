/*
 * Lets a test read and operate a running program through its accessibility tree over D-Bus. The
 * constructor connects to a bus and answers there as the accessibility launcher, and environment()
 * points a program at that bus. applications() then gives root nodes, from which the other queries
 * go down by service and object path. Queries go through callAll(), which runs a local event loop
 * until the replies are in, so other events of the test are handled during a query. A failed
 * lookup mostly shows as an empty string, an empty list or false, much like an object that has
 * nothing to report.
 */
#include "atspibus.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QEventLoop>

namespace quilltide::test {

namespace {

const QString kAccessible = QStringLiteral("org.a11y.atspi.Accessible");
const QString kRootPath = QStringLiteral("/org/a11y/atspi/accessible/root");
// Qt's other objects are this and a number counting up from 2^31.
const QString kObjectPrefix = QStringLiteral("/org/a11y/atspi/accessible/");
// AT-SPI's state bit for an object that is on screen.
constexpr int kStateShowing = 25;
// Each call has its own limit, but calls sent together wait side by side: 128 unanswered calls in
// one batch hold the test for about 2 seconds, not 256. Calls made one after another add up.
constexpr int kCallTimeoutMs = 2000;

} // namespace

// What a desktop session's accessibility launcher answers on the session bus: where the
// accessibility bus is (here the same bus), and that it is switched on.
class AtSpiBus::Launcher final : public QDBusVirtualObject {
public:
    explicit Launcher(QString address)
        : m_address(std::move(address)) {}

    QString introspect(const QString &) const override { return {}; }

    // Only the member name is looked at, so a Get for whichever property is answered with true.
    // The value is wrapped in QDBusVariant because Properties.Get returns a variant. Returning
    // false leaves the message unhandled, and QtDBus then answers the caller with an error.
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

// QDBusConnection has no default constructor, so the member begins as an unconnected one. It stays
// that way when the bus is not valid, which the destructor checks for.
AtSpiBus::AtSpiBus()
    : m_connection(QDBusConnection(QString())) {
    if (!isValid())
        return;
    m_connection = m_bus.connect(QStringLiteral("atspi-reader"));
    // The object is registered before the service name is claimed, so a program that finds
    // org.a11y.Bus owned also finds the launcher behind it.
    m_launcher = std::make_unique<Launcher>(m_bus.address());
    m_connection.registerVirtualObject(QStringLiteral("/org/a11y/bus"), m_launcher.get());
    m_connection.registerService(QStringLiteral("org.a11y.Bus"));
}

// The destructor body runs before the members are destroyed, so the connection lets go of the
// launcher while m_launcher still owns it.
AtSpiBus::~AtSpiBus() {
    if (m_connection.isConnected())
        m_connection.unregisterObject(QStringLiteral("/org/a11y/bus"));
}

QProcessEnvironment AtSpiBus::environment(QProcessEnvironment base) const {
    // The bus is the program's session bus, where Qt looks for the accessibility launcher.
    base.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_bus.address());
    // An inherited address would name the accessibility bus of another session, and the program
    // could go there without asking the launcher.
    base.remove(QStringLiteral("AT_SPI_BUS_ADDRESS"));
    // Qt otherwise waits to be told that assistive technology is in use before it exposes its
    // objects.
    base.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    return base;
}

QList<AtSpiBus::Node> AtSpiBus::applications(const QString &name) const {
    QDBusMessage list = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("ListNames"));
    // callAll() gives one reply for each call, errors included, so first() on a single call always
    // has an element.
    const QDBusMessage names = callAll({list}).first();
    QList<Node> found;
    if (names.type() != QDBusMessage::ReplyMessage || names.arguments().isEmpty())
        return found;
    for (const QString &service : names.arguments().first().toStringList()) {
        // ListNames returns unique names such as ":1.5" beside well-known ones. Keeping only the
        // unique ones lists a program once even if it also owns a well-known name. The test's own
        // connection is on the bus too and is left out.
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
    const QDBusMessage reply = callAll({get}).first();
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    // The reply carries a variant, so the string is unwrapped twice: from QDBusVariant, then from
    // the QVariant inside.
    return reply.arguments().first().value<QDBusVariant>().variant().toString();
}

QString AtSpiBus::roleName(const Node &node) const {
    const QDBusMessage reply =
        callAll({QDBusMessage::createMethodCall(node.service, node.path, kAccessible,
                                                QStringLiteral("GetRoleName"))})
            .first();
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    return reply.arguments().first().toString();
}

bool AtSpiBus::isShowing(const Node &node) const {
    return showingIn(callAll({QDBusMessage::createMethodCall(node.service, node.path, kAccessible,
                                                             QStringLiteral("GetState"))})
                         .first());
}

// The states arrive as an array of 32-bit words, with states 0 to 31 in the first. Bit 25 is
// 0x02000000, so a first word of 0x02000100 counts as showing and 0x00000100 does not. An error or
// an empty array counts as not showing.
bool AtSpiBus::showingIn(const QDBusMessage &reply) {
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return false;
    // It must be const: that selects the reading overloads of beginArray() and endArray() rather
    // than the writing ones.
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
    return childrenIn(callAll({QDBusMessage::createMethodCall(node.service, node.path, kAccessible,
                                                              QStringLiteral("GetChildren"))})
                          .first());
}

// Each element is a pair of service and path. The service is taken from the reply, not from the
// parent, as a child may live on another connection.
QList<AtSpiBus::Node> AtSpiBus::childrenIn(const QDBusMessage &reply) const {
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

// Replies come back in the order of the calls, whatever order they arrived in; callers pair them
// by index. A call that fails or times out still has its place, as an error message.
QList<QDBusMessage> AtSpiBus::callAll(const QList<QDBusMessage> &calls) const {
    // All in flight at once: a walk costs one round trip per level, not one per object. The
    // test's own servers go on answering meanwhile.
    QList<QDBusPendingCall> pending;
    for (const QDBusMessage &call : calls)
        pending.append(m_connection.asyncCall(call, kCallTimeoutMs));
    QEventLoop loop;
    qsizetype open = pending.size();
    for (const QDBusPendingCall &each : std::as_const(pending)) {
        // The loop is the parent, so the watchers go when it does, at the end of this function.
        auto *watcher = new QDBusPendingCallWatcher(each, &loop);
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, &loop, [&open, &loop] {
            if (--open == 0)
                loop.quit();
        });
    }
    // With no calls, nothing would ever quit the loop, so it must not be started. walkShowing()
    // relies on this when a level has no children.
    if (open > 0)
        loop.exec();
    QList<QDBusMessage> replies;
    for (const QDBusPendingCall &each : std::as_const(pending))
        replies.append(each.reply());
    return replies;
}

// Goes breadth first, with three batches a level: children, their states, then role and name of
// those showing. The starting node is neither checked nor visited. What lies under an object that
// is not showing is never reached. The visitor returns false to end the walk.
template <typename Visit> void AtSpiBus::walkShowing(const Node &from, const Visit &visit) const {
    QList<Node> level{from};
    while (!level.isEmpty()) {
        QList<QDBusMessage> calls;
        for (const Node &node : std::as_const(level))
            calls.append(QDBusMessage::createMethodCall(node.service, node.path, kAccessible,
                                                        QStringLiteral("GetChildren")));
        QList<Node> below;
        for (const QDBusMessage &reply : callAll(calls))
            below.append(childrenIn(reply));
        calls.clear();
        for (const Node &node : std::as_const(below))
            calls.append(QDBusMessage::createMethodCall(node.service, node.path, kAccessible,
                                                        QStringLiteral("GetState")));
        const QList<QDBusMessage> states = callAll(calls);
        QList<Node> showing;
        for (qsizetype i = 0; i < below.size(); ++i) {
            if (showingIn(states.at(i)))
                showing.append(below.at(i));
        }
        calls.clear();
        // Two calls are added for each node, role first, so node i has its answers at 2i and 2i +
        // 1: the third node's are at 4 and 5.
        for (const Node &node : std::as_const(showing)) {
            calls.append(QDBusMessage::createMethodCall(node.service, node.path, kAccessible,
                                                        QStringLiteral("GetRoleName")));
            QDBusMessage get = QDBusMessage::createMethodCall(
                node.service, node.path, QStringLiteral("org.freedesktop.DBus.Properties"),
                QStringLiteral("Get"));
            get << kAccessible << QStringLiteral("Name");
            calls.append(get);
        }
        const QList<QDBusMessage> facts = callAll(calls);
        for (qsizetype i = 0; i < showing.size(); ++i) {
            const QDBusMessage &role = facts.at(2 * i);
            const QDBusMessage &name = facts.at(2 * i + 1);
            if (!visit(showing.at(i),
                       role.arguments().isEmpty() ? QString() : role.arguments().first().toString(),
                       name.arguments().isEmpty()
                           ? QString()
                           : name.arguments().first().value<QDBusVariant>().variant().toString()))
                return;
        }
        level = showing;
    }
}

// Returns the match nearest to the start, since the walk goes level by level. An empty name
// accepts any name; otherwise it must be equal.
std::optional<AtSpiBus::Node> AtSpiBus::findShowing(const Node &from, const QString &role,
                                                    const QString &name) const {
    std::optional<Node> found;
    walkShowing(from, [&](const Node &node, const QString &nodeRole, const QString &nodeName) {
        if (nodeRole == role && (name.isEmpty() || nodeName == name))
            found = node;
        return !found;
    });
    return found;
}

// Looks at direct children only. Unlike in findShowing(), an empty name matches only a window
// whose name is empty. The state is asked for last, so windows with another role or name cost no
// further call.
std::optional<AtSpiBus::Node> AtSpiBus::findShowingWindow(const Node &application,
                                                          const QString &role,
                                                          const QString &name) const {
    for (const Node &window : children(application)) {
        if (roleName(window) == role && this->name(window) == name && isShowing(window))
            return window;
    }
    return std::nullopt;
}

std::optional<AtSpiBus::Node> AtSpiBus::findShowingPopup(const Node &application,
                                                         const QString &role) const {
    // Every numbered object is asked for, a batch at a time, until a batch finds none. A popup
    // made at start-up has a low number; what numbers it is Qt's business.
    constexpr quint32 kFirst = 0x80000000u;
    constexpr quint32 kBatch = 128;
    // The first batch covers 2147483648 to 2147483775 and the next starts at 2147483776. Numbers
    // with no object behind them are expected and come back as errors.
    for (quint32 first = kFirst;; first += kBatch) {
        QList<Node> nodes;
        QList<QDBusMessage> calls;
        for (quint32 id = first; id < first + kBatch; ++id) {
            nodes.append(Node{application.service, kObjectPrefix + QString::number(id)});
            calls.append(QDBusMessage::createMethodCall(nodes.last().service, nodes.last().path,
                                                        kAccessible,
                                                        QStringLiteral("GetRoleName")));
        }
        const QList<QDBusMessage> roles = callAll(calls);
        bool any = false;
        for (qsizetype i = 0; i < nodes.size(); ++i) {
            const QDBusMessage &reply = roles.at(i);
            if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
                continue;
            // An object of another role counts too: it shows that numbers are still in use here,
            // so the search goes on to the next batch.
            any = true;
            if (reply.arguments().first().toString() == role && isShowing(nodes.at(i)))
                return nodes.at(i);
        }
        if (!any)
            return std::nullopt;
    }
}

// The visitor always returns true, so the whole showing tree is covered. Names keep the order of
// the walk, with duplicates and empty names included.
QStringList AtSpiBus::showingNames(const Node &from, const QString &role) const {
    QStringList names;
    walkShowing(from, [&](const Node &, const QString &nodeRole, const QString &nodeName) {
        if (nodeRole == role)
            names.append(nodeName);
        return true;
    });
    return names;
}

void AtSpiBus::press(const Node &node) const {
    QDBusMessage action = QDBusMessage::createMethodCall(node.service, node.path,
                                                         QStringLiteral("org.a11y.atspi.Action"),
                                                         QStringLiteral("DoAction"));
    // DoAction takes the index of an action as an integer, and 0 is the object's first. As no
    // reply is read, a failure goes unnoticed here; a caller has to query the tree for the effect.
    action << 0;
    // A button may open a dialog that runs its own event loop: the answer is not awaited.
    m_connection.send(action);
}

} // namespace quilltide::test
