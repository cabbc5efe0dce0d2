#pragma once

#include "desktop/sendresult.h"

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

namespace quilltide {

class HostServices;

// Sends text to a target of the send table: the clipboard, or the clipboard followed by
// activating an application and pressing its paste keystroke.
class DesktopSender final {
public:
    // `services` is nullptr outside the host; the application's own clipboard is used then.
    explicit DesktopSender(HostServices *services);

    // Failures come back as results with success false, except that a failed clipboard write
    // for the "clipboard" target (or an unknown id) is thrown as Error. The task does not refer
    // to this object, so it may outlive it; `services` must outlive the task.
    QCoro::Task<SendResult> sendToTarget(QString text, QString targetId) const;

    // The terminals tried on Linux, in order.
    static const QStringList &linuxTerminals();

private:
    HostServices *m_services;
};

} // namespace quilltide
