#pragma once

#include "host/clipboardservice.h"

namespace quilltide {

// ClipboardService on the application's QClipboard.
class QtClipboardService final : public ClipboardService {
public:
    QCoro::Task<QString> readText() override;
    QCoro::Task<> writeText(QString text) override;
};

} // namespace quilltide
