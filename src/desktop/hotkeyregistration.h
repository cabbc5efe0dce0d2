#pragma once

#include "host/globalshortcutservice.h"
#include "model/records.h"

#include <QObject>
#include <QPointer>

#include <qcoro/qcorotask.h>

namespace quilltide {

class ToastSink;

// Keeps the global hotkey registered with the shortcut service as the `globalHotkey` setting
// says, for as long as this object lives, and passes on the events of that registration.
class HotkeyRegistration final : public QObject {
    Q_OBJECT
public:
    HotkeyRegistration(GlobalShortcutService &service, ToastSink *toasts,
                       QObject *parent = nullptr);
    // Removes a completed registration without waiting for the answer.
    ~HotkeyRegistration() override;

    // Removes the previous registration and registers `hotkey`'s accelerator when it is on
    // and not empty. A failure is logged and shown as a toast; it is never thrown.
    QCoro::Task<> apply(GlobalHotkey hotkey);

    // True while a registration has completed and not been removed.
    bool isActive() const { return m_completed; }
    // Active, but nothing here hears the keys: only a key binding of the desktop's own that
    // runs `quilltide capture` makes the combination do anything.
    bool needsDesktopBinding() const;
    const QString &accelerator() const { return m_accelerator; }

Q_SIGNALS:
    void activeChanged(bool active);
    // Presses and releases of the registered accelerator.
    void triggered(const quilltide::ShortcutEvent &event);

private:
    void removePrevious();
    void setCompleted(bool completed);

    QPointer<GlobalShortcutService> m_service;
    ToastSink *m_toasts;
    QString m_accelerator; // the one asked for last; empty when none
    bool m_completed = false;
    int m_generation = 0;
};

} // namespace quilltide
