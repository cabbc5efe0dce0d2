#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

namespace quilltide {

// Reads and writes the system clipboard's text.
class ClipboardService {
public:
    virtual ~ClipboardService() = default;

    // Fails with Error when the clipboard holds no text.
    virtual QCoro::Task<QString> readText() = 0;
    virtual QCoro::Task<> writeText(QString text) = 0;
};

} // namespace quilltide
