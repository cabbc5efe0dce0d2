#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QVariantMap>

namespace quilltide {

// One call of the desktop portal that answers later through a Request object's Response
// signal. Listens before the call is made, on the path the portal derives from our unique
// bus name and `token`, so an answer that comes at once is not missed.
class PortalRequest final : public QObject {
    Q_OBJECT
public:
    PortalRequest(QDBusConnection bus, const QString &token, QObject *parent = nullptr);
    ~PortalRequest() override;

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
