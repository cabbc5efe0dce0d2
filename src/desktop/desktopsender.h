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
// captured text came from. A paste is only reported as sent when the window it was meant for
// could be activated, and a copy only when the clipboard reads back the text; in a Wayland
// session, where X11 tools reach no Wayland window, what cannot be pasted is copied with the
// keys to press.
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

    // Whether the clipboard's previous text is put back after a paste into another window.
    void setKeepClipboard(bool keep) { m_keepClipboard = keep; }
    bool keepClipboard() const { return m_keepClipboard; }
    // Whether the paste keys may be pressed through the desktop's remote keyboard where no
    // other route reaches the application (GNOME and KDE on Wayland).
    void setPasteIntoOthers(bool paste) { m_pasteIntoOthers = paste; }
    bool pasteIntoOthers() const { return m_pasteIntoOthers; }

    // The terminals tried on X11, in order.
    static const QStringList &linuxTerminals();

private:
    HostServices *m_services;
    bool m_keepClipboard = false;
    bool m_pasteIntoOthers = false;
    std::optional<CaptureOrigin> m_origin;
};

} // namespace quilltide
