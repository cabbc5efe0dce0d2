/*
 * Looks up the toast area afresh for each notice and passes the notice on, or logs its text when
 * there is no area.
 */
#include "ui/toasts/toastertoastsink.h"

#include "host/logging.h"
#include "ui/toasts/toaster.h"

namespace quilltide {

ToasterToastSink::ToasterToastSink(std::function<Toaster *()> toaster)
    : m_toaster(std::move(toaster)) {}

void ToasterToastSink::showToast(ToastKind kind, const QString &title, const QString &description,
                                 int durationMs) {
    Toaster *toaster = m_toaster ? m_toaster() : nullptr;
    if (!toaster) {
        qCInfo(lcUi).noquote() << "Toast without a window:" << title << description;
        return;
    }
    // Zero or a negative duration selects the default of 4000 ms.
    const std::chrono::milliseconds duration =
        durationMs > 0 ? std::chrono::milliseconds(durationMs) : Toaster::kDefaultDuration;
    toaster->showToast(kind, title, description, duration);
}

} // namespace quilltide
