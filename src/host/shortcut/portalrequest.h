#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QVariantMap>

#include <qcoro/qcorotask.h>

namespace quilltide {

// One call of the desktop portal that answers later through a Request object's Response
// signal. Listens before the call is made, on the path the portal derives from our unique
// bus name and `token`, so an answer that comes at once is not missed.
class PortalRequest final : public QObject {
    Q_OBJECT
public:
    PortalRequest(QDBusConnection bus, const QString &token, QObject *parent = nullptr);
    ~PortalRequest() override;

    // Calls `call`, whose options carry `token` as handle_token, and waits for its Response,
    // however long the desktop's dialog takes. Throws Error with `declined` when the user
    // said no, and on any other failure.
    static QCoro::Task<QVariantMap> callAndAwait(QDBusConnection bus, QDBusMessage call,
                                                 QString token, QString declined);

    // The Request path the portal is expected to use.
    const QString &path() const { return m_path; }
    // Listens on `path` instead, for a portal that answered the call with another handle.
    void follow(const QString &path);

    bool isAnswered() const { return m_answered; }
    // 0 success, 1 cancelled by the user, 2 other failure.
    uint code() const { return m_code; }
    const QVariantMap &results() const { return m_results; }

Q_SIGNALS:
    void answered();

private Q_SLOTS:
    void onResponse(uint code, const QVariantMap &results);

private:
    bool listen(const QString &path);
    void stopListening();

    QDBusConnection m_bus;
    QString m_path;
    bool m_listening = false;
    bool m_answered = false;
    uint m_code = 2;
    QVariantMap m_results;
};

} // namespace quilltide
