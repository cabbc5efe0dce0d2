#pragma once

#include "desktop/sendresult.h"
#include "desktop/sendtarget.h"
#include "model/captureorigin.h"

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

namespace quilltide {

class HostServices;

// Sends text to a target of the send table (the clipboard, or the clipboard followed by
// activating an application and pressing its paste keystroke), or back to the window a
// captured text came from. On Linux a paste is only reported as sent when the window it was
// meant for could be activated.
class DesktopSender final {
public:
    // `services` is nullptr outside the host; the application's own clipboard is used then.
    explicit DesktopSender(HostServices *services);

    // Failures come back as results with success false, except that a failed clipboard write
    // for the "clipboard" target (or an unknown id) is thrown as Error. The task does not refer
    // to this object, so it may outlive it; `services` must outlive the task.
    QCoro::Task<SendResult> sendToTarget(QString text, QString targetId) const;

    // While set (and not empty), the "Back to" target is offered and its id is understood.
    void setCaptureOrigin(std::optional<CaptureOrigin> origin);
    const std::optional<CaptureOrigin> &captureOrigin() const { return m_origin; }
    // The "Back to" target for the current origin, if there is one.
    std::optional<SendTarget> originTarget() const;

    // The terminals tried on Linux, in order.
    static const QStringList &linuxTerminals();

private:
    HostServices *m_services;
    std::optional<CaptureOrigin> m_origin;
};

} // namespace quilltide
