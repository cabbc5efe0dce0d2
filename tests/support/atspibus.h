#pragma once

#include "privatesessionbus.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QList>
#include <QProcessEnvironment>
#include <QString>

#include <memory>
#include <optional>

namespace quilltide::test {

// An accessibility bus of the test's own, so a test can read and press the controls of a real
// program's windows the way a screen reader does. A Qt program started with environment() has it
// as its session bus and puts its accessible tree there. Needs the QCoreApplication.
class AtSpiBus final {
public:
    // One accessible object of one program.
    struct Node {
        QString service;
        QString path;
    };

    AtSpiBus();
    ~AtSpiBus();
    AtSpiBus(const AtSpiBus &) = delete;
    AtSpiBus &operator=(const AtSpiBus &) = delete;

    // False when the bus could not be started.
    bool isValid() const { return !m_bus.address().isEmpty(); }
    // `base` with what makes a program publish its accessible tree on this bus.
    QProcessEnvironment environment(QProcessEnvironment base) const;

    // The root object of every program on the bus whose accessible name is `name`.
    QList<Node> applications(const QString &name) const;
    // The first object on screen below `from` with the role name (as AT-SPI spells it, "push
    // button", "dialog"...) and, when given, the accessible name. Hidden subtrees are skipped.
    std::optional<Node> findShowing(const Node &from, const QString &role,
                                    const QString &name = {}) const;
    // A window of the program on screen (one level below its root), by role and name.
    std::optional<Node> findShowingWindow(const Node &application, const QString &role,
                                          const QString &name) const;
    // A window that is not among the program's top-level windows, such as an open popup menu,
    // found by its role name among all the objects Qt has numbered.
    std::optional<Node> findShowingPopup(const Node &application, const QString &role) const;
    // The accessible names of every object on screen below `from` with the role name.
    QStringList showingNames(const Node &from, const QString &role) const;
    // Runs the object's first action ("Press" for a button, the menu entry's trigger) without
    // waiting for the program's answer.
    void press(const Node &node) const;

    QString name(const Node &node) const;
    QString roleName(const Node &node) const;
    bool isShowing(const Node &node) const;
    QList<Node> children(const Node &node) const;

private:
    // Breadth first; visit(node, role name, name) answers whether to go on.
    template <typename Visit> void walkShowing(const Node &from, const Visit &visit) const;
    QList<QDBusMessage> callAll(const QList<QDBusMessage> &calls) const;
    QList<Node> childrenIn(const QDBusMessage &reply) const;
    static bool showingIn(const QDBusMessage &reply);

    class Launcher;

    PrivateSessionBus m_bus;
    QDBusConnection m_connection;
    std::unique_ptr<Launcher> m_launcher;
};

} // namespace quilltide::test
