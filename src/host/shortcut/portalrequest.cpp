/*
 * Runs one portal call whose real result comes later as a signal. callAndAwait subscribes to the
 * predicted request path, sends the call, waits for the method reply, moves to the returned path
 * if it differs, and then waits for the Response. The slot stores the code and results, which the
 * waiting coroutine turns into a return value or an Error.
 */
#include "host/shortcut/portalrequest.h"

#include "host/error.h"
#include "host/nextsignal.h"

#include <QDBusArgument>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>

#include <memory>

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
    // Object path elements may not contain dots.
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
    // Must come before listen, which overwrites the path that the disconnect needs.
    stopListening();
    listen(path);
}

QCoro::Task<QVariantMap> PortalRequest::callAndAwait(QDBusConnection bus, QDBusMessage call,
                                                     QString token, QString declined) {
    // Lives in the coroutine's frame, so its destructor ends the subscription on every way out.
    PortalRequest request(bus, token);
    auto watcher = std::make_unique<QDBusPendingCallWatcher>(bus.asyncCall(call));
    // An already finished watcher emits no further signal, so waiting for one would never end. The
    // check of isAnswered below guards the second wait in the same way.
    if (!watcher->isFinished())
        co_await nextSignal(watcher.get(), &QDBusPendingCallWatcher::finished);
    if (watcher->isError())
        throw Error(QStringLiteral("the desktop portal refused %1: %2")
                        .arg(call.member(), watcher->error().message()));
    const QDBusMessage reply = watcher->reply();
    if (!reply.arguments().isEmpty())
        request.follow(qdbus_cast<QDBusObjectPath>(reply.arguments().constFirst()).path());
    // The desktop may ask the user first; there is no time limit on that.
    if (!request.isAnswered())
        co_await nextSignal(&request, &PortalRequest::answered);
    if (request.code() == 1)
        throw Error(declined);
    if (request.code() != 0)
        throw Error(QStringLiteral("the desktop portal failed %1").arg(call.member()));
    co_return request.results();
}

void PortalRequest::onResponse(uint code, const QVariantMap &results) {
    // The first answer counts; later ones are ignored.
    if (m_answered)
        return;
    // Everything is stored before the signal, because the woken coroutine reads the code and
    // results.
    m_answered = true;
    m_code = code;
    m_results = results;
    Q_EMIT answered();
}

} // namespace quilltide
