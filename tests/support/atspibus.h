#pragma once

#include "privatesessionbus.h"

#include <QDBusConnection>
#include <QList>
#include <QProcessEnvironment>
#include <QString>

#include <optional>

namespace quilltide::test {

// An accessibility bus of the test's own, so a test can read and press the controls of a real
// program's windows the way a screen reader does. A Qt program started with environment() puts
// its accessible tree there. Needs the QCoreApplication.
class AtSpiBus final {
public:
    // One accessible object of one program.
    struct Node {
        QString service;
        QString path;
    };

    AtSpiBus();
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
    template <typename Visit> void walkShowing(const Node &from, const Visit &visit) const;

    PrivateSessionBus m_bus;
    QDBusConnection m_connection;
};

} // namespace quilltide::test
