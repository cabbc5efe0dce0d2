#pragma once

#include <QObject>

namespace quilltide {

// Lets the owner of an AI call stop it; the call then fails with "Request cancelled".
class CancellationToken final : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    bool isCancelled() const { return m_cancelled; }
    // Idempotent; only the first call emits cancelled().
    void cancel();

Q_SIGNALS:
    void cancelled();

private:
    bool m_cancelled = false;
};

} // namespace quilltide
