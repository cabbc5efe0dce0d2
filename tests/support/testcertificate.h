#pragma once

#include <QList>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>

namespace quilltide::test {

// A self-signed certificate for 127.0.0.1 and localhost, made with openssl for one test run;
// only the HTTP service a test builds is told to trust it.
class TestCertificate final {
public:
    // Fails the process (qFatal) when openssl is missing or fails.
    static TestCertificate generate();

    const QSslCertificate &certificate() const { return m_certificate; }
    const QSslKey &key() const { return m_key; }
    // What a LoopbackListener serves with.
    QSslConfiguration serverConfiguration() const;

private:
    QSslCertificate m_certificate;
    QSslKey m_key;
};

} // namespace quilltide::test
