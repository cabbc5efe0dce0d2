#include "windowupdaterconfig.h"

#include <QFile>
#include <QSslCertificate>
#include <QSslConfiguration>

namespace quilltide {

// The window module of the update road test: the build's updater, but the release server, its
// signing key and the certificate it serves are the test's own, named by the environment.
UpdaterConfig windowUpdaterConfig() {
    UpdaterConfig config = ReleaseUpdater::configFromBuild();
    config.endpoints = {QUrl(qEnvironmentVariable("QUILLTIDE_ROAD_ENDPOINT"))};
    config.publicKey = qgetenv("QUILLTIDE_ROAD_PUBKEY");
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.addCaCertificates(
        QSslCertificate::fromPath(qEnvironmentVariable("QUILLTIDE_ROAD_CERTIFICATE")));
    QSslConfiguration::setDefaultConfiguration(tls);
    return config;
}

} // namespace quilltide
