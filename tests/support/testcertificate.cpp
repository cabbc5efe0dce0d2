/*
 * Runs the openssl program in a temporary folder, reads the two PEM files it writes into Qt
 * objects and builds a server-side TLS configuration from them. A failed run, a file that does not
 * open or a result that does not parse ends the process, so callers need not check what they get.
 */
#include "testcertificate.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace quilltide::test {

TestCertificate TestCertificate::generate() {
    // The folder goes on return, and the private key file with it; by then both files have been
    // read into memory.
    QTemporaryDir dir;
    const QString keyPath = dir.filePath(QStringLiteral("key.pem"));
    const QString certificatePath = dir.filePath(QStringLiteral("certificate.pem"));
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                   QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                   QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                   QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                   QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-addext"),
                   QStringLiteral("subjectAltName=IP:127.0.0.1,DNS:localhost"),
                   QStringLiteral("-keyout"), keyPath, QStringLiteral("-out"), certificatePath});
    // This also returns false when openssl cannot be started, so a missing program does not cost
    // the full 30 seconds.
    if (!openssl.waitForFinished(30000) || openssl.exitCode() != 0)
        qFatal("openssl could not make a test certificate: %s",
               openssl.readAllStandardError().constData());
    QFile key(keyPath);
    QFile certificate(certificatePath);
    if (!key.open(QIODevice::ReadOnly) || !certificate.open(QIODevice::ReadOnly))
        qFatal("the test certificate files are missing");
    TestCertificate generated;
    generated.m_certificate = QSslCertificate(certificate.readAll(), QSsl::Pem);
    // The algorithm has to match the "ec" key requested above, or the key comes out null.
    generated.m_key = QSslKey(key.readAll(), QSsl::Ec, QSsl::Pem);
    if (generated.m_certificate.isNull() || generated.m_key.isNull())
        qFatal("the test certificate could not be read");
    return generated;
}

QSslConfiguration TestCertificate::serverConfiguration() const {
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificate(m_certificate);
    configuration.setPrivateKey(m_key);
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    return configuration;
}

} // namespace quilltide::test
