#pragma once

#include "host/shellservice.h"
#include "model/captureorigin.h"

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>

namespace quilltide {

class HostServices;
class ToastSink;

// One use of the global hotkey: get the selected text (X11: make the front application copy it
// and read the clipboard; Wayland: read the primary selection), bring the window forward and
// hand the text over. Runs are independent; each ends quietly when this object goes away.
class HotkeyCapture final : public QObject {
    Q_OBJECT
public:
    struct Options {
        // Whether the primary selection is read instead of a copy keystroke sent; unset, the
        // session decides (see CaptureRoute).
        std::optional<bool> primarySelection;
        // How long a run waits for the user to let go of the modifiers before copying.
        std::chrono::milliseconds modifierWait{1000};
        std::chrono::milliseconds copyDelay{100};
        std::chrono::milliseconds successToastDelay{200};
    };
    // Returns false when the input already held exactly this text.
    using HandOver = std::function<bool(const QString &text, const CaptureOrigin &origin)>;

    // What one run came to, as its toast said it.
    struct Outcome {
        enum class Kind { Captured, SameText, NothingSelected, Failed, Abandoned };
        Kind kind = Kind::Abandoned;
        QString title;
        QString description;
    };

    HotkeyCapture(HostServices &services, ToastSink *toasts, HandOver handOver,
                  QObject *parent = nullptr);
    HotkeyCapture(HostServices &services, ToastSink *toasts, HandOver handOver, Options options,
                  QObject *parent = nullptr);

    // Every failure is logged and shown as a toast saying what to do; never thrown.
    QCoro::Task<Outcome> run();

    // The copy program's failure toast for a platform name.
    static QString copyFailureMessage(const QString &platform);

private:
    // The window in front before anything else happens (X11 through xdotool; empty otherwise).
    QCoro::Task<CaptureOrigin> activeWindow();
    // The same on sway, from its window tree; empty when our own window or nothing has focus.
    QCoro::Task<CaptureOrigin> swayWindow();
    // The same from the compositor's window list (wlroots): the activated toplevel.
    QCoro::Task<CaptureOrigin> activatedToplevel();
    QCoro::Task<> waitForModifiersUp();
    // Runs the copy program of the platform; throws Error when it cannot be started, and
    // returns its answer (none for a platform without one).
    QCoro::Task<std::optional<ShellOutput>> simulateCopy(const QString &platform);

    HostServices &m_services;
    ToastSink *m_toasts;
    HandOver m_handOver;
    Options m_options;
};

} // namespace quilltide
