#pragma once

#include <QString>

namespace quilltide {

enum class ToastKind { Success, Error, Info, Warning };

// Where the logic layers send short notices; the interface shows them as toasts.
class ToastSink {
public:
    virtual ~ToastSink() = default;
    virtual void showToast(ToastKind kind, const QString &title, const QString &description,
                           int durationMs) = 0;
};

} // namespace quilltide
