#pragma once

#include "host/clipboardservice.h"
#include "host/error.h"

#include <optional>

namespace quilltide::test {

// An in-memory clipboard; empty until written.
class FakeClipboardService final : public ClipboardService {
public:
    QCoro::Task<QString> readText() override {
        ++reads;
        if (!text)
            throw Error(QStringLiteral("The clipboard does not contain text"));
        co_return QString(*text);
    }
    QCoro::Task<> writeText(QString value) override {
        ++writes;
        if (!dropWrites)
            text = std::move(value);
        co_return;
    }

    std::optional<QString> text;
    // Writes are taken without complaint and lost, as when the system refuses the selection.
    bool dropWrites = false;
    int reads = 0;
    int writes = 0;
};

} // namespace quilltide::test
