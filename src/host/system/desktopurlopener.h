#pragma once

#include "host/urlopener.h"

namespace quilltide {

// UrlOpener on QDesktopServices.
class DesktopUrlOpener final : public UrlOpener {
public:
    QCoro::Task<> openUrl(QUrl url) override;
};

} // namespace quilltide
