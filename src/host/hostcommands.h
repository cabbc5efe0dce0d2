#pragma once

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

namespace quilltide {

// The two commands the application layer invokes by name: get_app_version, check_for_updates.
class HostCommands final : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Runs a command by name; fails with Error for a name that is not a host command.
    QCoro::Task<QString> invoke(QString name);

    QString getAppVersion() const;
    QString checkForUpdates();

Q_SIGNALS:
    // Application-wide request to check for updates; carries nothing.
    void updateRequested();
};

} // namespace quilltide
