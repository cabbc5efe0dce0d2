#include "host/hostcommands.h"

#include "host/appidentity.h"
#include "host/error.h"

namespace quilltide {

QCoro::Task<QString> HostCommands::invoke(QString name) {
    if (name == QLatin1String("get_app_version"))
        co_return getAppVersion();
    if (name == QLatin1String("check_for_updates"))
        co_return checkForUpdates();
    throw Error(QStringLiteral("Unknown command: %1").arg(name));
}

QString HostCommands::getAppVersion() const {
    return identity::version();
}

QString HostCommands::checkForUpdates() {
    // A Qt signal emission cannot fail, so the "Failed to trigger update check" answer never
    // arises here.
    Q_EMIT updateRequested();
    return QStringLiteral("Update check initiated");
}

} // namespace quilltide
