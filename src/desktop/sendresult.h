#pragma once

#include <QString>

namespace quilltide {

// The answer of one send: whether it worked and the line the workspace shows.
struct SendResult {
    bool success = false;
    QString message;

    friend bool operator==(const SendResult &, const SendResult &) = default;
};

} // namespace quilltide
