#pragma once

#include "refine/toastsink.h"

#include <functional>

namespace quilltide {

class Toaster;

// Hands the logic layers' notices to the window's toast area. The area is looked up per
// notice because it only exists once the window does.
class ToasterToastSink final : public ToastSink {
public:
    explicit ToasterToastSink(std::function<Toaster *()> toaster);

    void showToast(ToastKind kind, const QString &title, const QString &description,
                   int durationMs) override;

private:
    std::function<Toaster *()> m_toaster;
};

} // namespace quilltide
