#pragma once

#include "model/captureorigin.h"

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>

namespace quilltide {

class HostServices;
class ToastSink;

// One use of the global hotkey: make the front application copy its selection, read it from
// the clipboard, bring the window forward and hand the text over. Runs are independent; each
// ends quietly when this object goes away.
class HotkeyCapture final : public QObject {
    Q_OBJECT
public:
    struct Options {
        // Wayland: other clients take no synthetic keys, so the selection is read from the
        // primary selection instead of being copied.
        bool primarySelection = false;
        // How long a run waits for the user to let go of the modifiers before copying.
        std::chrono::milliseconds modifierWait{1000};
        std::chrono::milliseconds copyDelay{100};
        std::chrono::milliseconds successToastDelay{200};
    };
    using HandOver = std::function<void(const QString &text, const CaptureOrigin &origin)>;

    HotkeyCapture(HostServices &services, ToastSink *toasts, HandOver handOver,
                  QObject *parent = nullptr);
    HotkeyCapture(HostServices &services, ToastSink *toasts, HandOver handOver, Options options,
                  QObject *parent = nullptr);

    // Failures are logged and, where the user can act on them, shown; never thrown.
    QCoro::Task<> run();

    // The copy program's failure toast for a platform name.
    static QString copyFailureMessage(const QString &platform);

private:
    // The window in front before anything else happens (X11 only; empty otherwise).
    QCoro::Task<CaptureOrigin> activeWindow();
    QCoro::Task<> waitForModifiersUp();
    // Runs the copy program of the platform; throws Error when it cannot be started.
    QCoro::Task<> simulateCopy(const QString &platform);

    HostServices &m_services;
    ToastSink *m_toasts;
    HandOver m_handOver;
    Options m_options;
};

} // namespace quilltide
