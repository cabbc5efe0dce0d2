/*
 * Carries a changing hotkey setting over to a shortcut service that answers later. apply() drops
 * the old registration, numbers the request, clears a leftover registration of the same keys and
 * registers anew. m_completed turns true once the service has accepted, and until then events are
 * not passed on. Because a newer apply() can start while an older one waits, a resumed call
 * compares its number with m_generation before it changes any state.
 */
#include "desktop/hotkeyregistration.h"

#include "desktop/acceleratortext.h"
#include "host/error.h"
#include "host/logging.h"
#include "refine/toastsink.h"

namespace quilltide {

namespace {

// Not awaited by anyone: the answer only matters for the log.
QCoro::Task<> unregisterInBackground(QPointer<GlobalShortcutService> service, QString accelerator) {
    // The arguments are copies and this is a free function, so it can finish after the
    // HotkeyRegistration that started it is gone. Errors end here because nobody awaits the task.
    if (!service)
        co_return;
    try {
        co_await service->unregisterShortcut(accelerator);
    } catch (const Error &error) {
        qCWarning(lcDesktop).noquote()
            << "Failed to unregister global shortcut:" << error.message();
    }
}

} // namespace

HotkeyRegistration::HotkeyRegistration(GlobalShortcutService &service, ToastSink *toasts,
                                       QObject *parent)
    : QObject(parent)
    , m_service(&service)
    , m_toasts(toasts) {
    connect(&service, &GlobalShortcutService::triggered, this, [this](const ShortcutEvent &event) {
        if (m_completed && event.accelerator == m_accelerator)
            Q_EMIT triggered(event);
    });
    // The badge goes with the registration; it comes back when the setting is applied again.
    connect(&service, &GlobalShortcutService::registrationLost, this,
            [this](const QString &accelerator, const QString &reason) {
                // News about other keys, or about a registration still under way, changes nothing.
                if (!m_completed || accelerator != m_accelerator)
                    return;
                qCWarning(lcDesktop).noquote()
                    << "Global shortcut no longer registered:" << accelerator << "-" << reason;
                // m_accelerator stays as it was, so accelerator() still names the keys asked for
                // while isActive() is false.
                setCompleted(false);
            });
}

HotkeyRegistration::~HotkeyRegistration() {
    removePrevious();
}

bool HotkeyRegistration::needsDesktopBinding() const {
    return m_completed && m_service && m_service->route() == ShortcutRoute::DesktopBinding;
}

void HotkeyRegistration::removePrevious() {
    // Has to come before setCompleted(false), which clears the flag tested here. A request still
    // under way is not undone here; apply() does that when it resumes.
    if (m_completed)
        unregisterInBackground(m_service, m_accelerator);
    setCompleted(false);
}

void HotkeyRegistration::setCompleted(bool completed) {
    if (m_completed == completed)
        return;
    m_completed = completed;
    Q_EMIT activeChanged(completed);
}

QCoro::Task<> HotkeyRegistration::apply(GlobalHotkey hotkey) {
    removePrevious();
    // Example: apply(A) takes 1 and waits, then apply(B) takes 2. When A resumes, 1 is not 2, so
    // it gives way.
    const int generation = ++m_generation;
    // Cleared before the early return, so a disabled or empty hotkey leaves no accelerator behind.
    m_accelerator.clear();
    if (!hotkey.enabled || hotkey.shortcut.isEmpty() || !m_service)
        co_return;
    const QString accelerator = hotkey.shortcut;
    m_accelerator = accelerator;
    QPointer<HotkeyRegistration> self(this);
    QPointer<GlobalShortcutService> service = m_service;
    try {
        // A registration whose owner went before it completed can still be in place.
        if (co_await service->isRegistered(accelerator)) {
            qCInfo(lcDesktop).noquote() << "Global shortcut already registered: " + accelerator +
                                               ", unregistering first...";
            // A failure here does not stop the attempt: registering is still tried, and its own
            // answer decides.
            try {
                co_await service->unregisterShortcut(accelerator);
                qCInfo(lcDesktop).noquote() << "Successfully unregistered: " + accelerator;
            } catch (const Error &error) {
                qCWarning(lcDesktop).noquote()
                    << "Failed to unregister existing shortcut:" << error.message();
            }
        }
        if (!service)
            co_return;
        co_await service->registerShortcut(accelerator);
    } catch (const Error &error) {
        qCCritical(lcDesktop).noquote() << "Failed to register global shortcut:" << error.message();
        // An overtaken request fails without a toast, since the user has already chosen something
        // else. self is tested first because m_generation is a member.
        if (self && generation == m_generation && m_toasts) {
            const QString shown = AcceleratorText::compactDisplay(accelerator);
            m_toasts->showToast(
                ToastKind::Error,
                dynamic_cast<const ShortcutTakenError *>(&error)
                    ? shown + QStringLiteral(" is taken by another program \u2014 record another "
                                             "shortcut")
                    : QStringLiteral("Failed to register hotkey: ") + shown,
                QString(), 0);
        }
        co_return;
    }
    // Overtaken by a newer setting while under way: the combination asked for now decides.
    if (!self || generation != m_generation) {
        // The overtaken registration did succeed, so it is taken back, unless the newer request
        // wants the same keys: removing them then would break that one.
        if (!self || self->m_accelerator != accelerator)
            unregisterInBackground(service, accelerator);
        co_return;
    }
    // From here on the constructor's handlers pass on events for this accelerator.
    setCompleted(true);
    if (needsDesktopBinding())
        qCInfo(lcDesktop).noquote()
            << "Global shortcut " + accelerator +
                   " is not grabbed here: it works once the desktop binds it to `quilltide "
                   "capture`";
    else
        qCInfo(lcDesktop).noquote() << "Global shortcut registered: " + accelerator;
}

} // namespace quilltide
