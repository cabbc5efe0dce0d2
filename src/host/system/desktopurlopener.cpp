/*
 * Checks a URL against the scheme policy, then hands it to the desktop; a failed launch throws
 * without repeating the URL's user name or password.
 */
#include "host/system/desktopurlopener.h"

#include "host/error.h"
#include "host/permissions/urlschemepolicy.h"

#include <QDesktopServices>

namespace quilltide {

QCoro::Task<> DesktopUrlOpener::openUrl(QUrl url) {
    if (const auto refusal = UrlSchemePolicy::refusal(url))
        throw Error(*refusal);
    if (!QDesktopServices::openUrl(url))
        throw Error(
            QStringLiteral("No application could open %1").arg(url.toString(QUrl::RemoveUserInfo)));
    co_return;
}

} // namespace quilltide
