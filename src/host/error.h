#pragma once

#include <QString>

#include <stdexcept>

namespace quilltide {

// The one failure type of the application: a single human-readable message,
// thrown through coroutines and shown or logged by whoever catches it.
class Error : public std::runtime_error {
public:
    explicit Error(const QString &message)
        : std::runtime_error(message.toStdString())
        , m_message(message) {}

    const QString &message() const noexcept { return m_message; }

private:
    QString m_message;
};

} // namespace quilltide
