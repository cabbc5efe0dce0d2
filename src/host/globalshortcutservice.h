#pragma once

#include "host/error.h"

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

namespace quilltide {

enum class ShortcutState { Pressed, Released };

// A registration refused because another program already holds the combination.
class ShortcutTakenError final : public Error {
public:
    using Error::Error;
};

// One press or release of a registered combination.
struct ShortcutEvent {
    QString accelerator;
    int id = 0; // the registration's number, fixed while it lasts
    ShortcutState state = ShortcutState::Pressed;
};

// How a registered combination reaches the application.
enum class ShortcutRoute {
    KeyGrab,        // grabbed on the X server
    DesktopPortal,  // bound by the desktop portal's GlobalShortcuts
    DesktopBinding, // only the desktop's own key binding running `quilltide capture` can
};

// System-wide key combinations ("CommandOrControl+Shift+Q" accelerators).
class GlobalShortcutService : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~GlobalShortcutService() override = default;

    // Fails with Error when the accelerator is malformed, ShortcutTakenError when another
    // program holds it.
    virtual QCoro::Task<> registerShortcut(QString accelerator) = 0;
    virtual QCoro::Task<> unregisterShortcut(QString accelerator) = 0;
    virtual QCoro::Task<bool> isRegistered(QString accelerator) = 0;
    // Whether Control, Shift, Alt or Super is physically held now; false where that cannot
    // be told. A synthetic copy keystroke sent while they are held arrives modified.
    virtual bool modifiersHeld() const { return false; }
    virtual ShortcutRoute route() const { return ShortcutRoute::KeyGrab; }
    // One line for the log: which route and, where it is a fallback, why.
    virtual QString routeDescription() const {
        switch (route()) {
        case ShortcutRoute::KeyGrab:
            return QStringLiteral("keys grabbed on the X server");
        case ShortcutRoute::DesktopPortal:
            return QStringLiteral("the desktop portal's global shortcuts");
        case ShortcutRoute::DesktopBinding:
            break;
        }
        return QStringLiteral("the desktop's own key binding running `quilltide capture`");
    }

Q_SIGNALS:
    // Delivered on the GUI thread in the order the keys are pressed and released; a held
    // combination may repeat its press but is released once.
    void triggered(const quilltide::ShortcutEvent &event);
    // A completed registration that the system took back (the desktop ended it); the
    // accelerator is no longer registered.
    void registrationLost(const QString &accelerator, const QString &reason);
};

} // namespace quilltide
