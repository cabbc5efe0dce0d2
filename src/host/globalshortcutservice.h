#pragma once

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

namespace quilltide {

// System-wide key combinations ("CommandOrControl+Shift+Q" accelerators).
class GlobalShortcutService : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~GlobalShortcutService() override = default;

    // Fails with Error when the accelerator is malformed or taken by another program.
    virtual QCoro::Task<> registerShortcut(QString accelerator) = 0;
    virtual QCoro::Task<> unregisterShortcut(QString accelerator) = 0;
    virtual QCoro::Task<bool> isRegistered(QString accelerator) = 0;

Q_SIGNALS:
    // Delivered on the GUI thread in the order the presses happen.
    void pressed(const QString &accelerator);
};

} // namespace quilltide
