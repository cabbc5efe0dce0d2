#pragma once

#include <QUrl>

#include <qcoro/qcorotask.h>

namespace quilltide {

// Opens mailto, tel, http and https addresses with the desktop's default handler.
class UrlOpener {
public:
    virtual ~UrlOpener() = default;

    // Fails with Error for another scheme (nothing opens) or when no handler takes it.
    virtual QCoro::Task<> openUrl(QUrl url) = 0;
};

} // namespace quilltide
