#include "host/shortcut/portalrequest.h"

namespace quilltide {

namespace {

const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kRequestInterface = QStringLiteral("org.freedesktop.portal.Request");
const QString kResponse = QStringLiteral("Response");

} // namespace

PortalRequest::PortalRequest(QDBusConnection bus, const QString &token, QObject *parent)
    : QObject(parent)
    , m_bus(std::move(bus)) {
    // The portal names the request after our unique bus name: ":1.42" becomes "1_42".
    QString sender = m_bus.baseService().mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    listen(QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token));
}

PortalRequest::~PortalRequest() {
    stopListening();
}

bool PortalRequest::listen(const QString &path) {
    m_path = path;
    // Only the portal itself may answer: the sender is matched, not just the path.
    m_listening = m_bus.connect(kPortalService, m_path, kRequestInterface, kResponse, this,
                                SLOT(onResponse(uint, QVariantMap)));
    return m_listening;
}

void PortalRequest::stopListening() {
    if (m_listening)
        m_bus.disconnect(kPortalService, m_path, kRequestInterface, kResponse, this,
                         SLOT(onResponse(uint, QVariantMap)));
    m_listening = false;
}

void PortalRequest::follow(const QString &path) {
    if (path == m_path || m_answered)
        return;
    stopListening();
    listen(path);
}

void PortalRequest::onResponse(uint code, const QVariantMap &results) {
    if (m_answered)
        return;
    m_answered = true;
    m_code = code;
    m_results = results;
    Q_EMIT answered();
}

} // namespace quilltide
