#pragma once

#include "host/globalshortcutservice.h"
#include "host/shortcut/accelerator.h"

#include <QAbstractNativeEventFilter>
#include <QList>

#include <cstdint>
#include <memory>

struct xcb_connection_t;
typedef struct _XCBKeySymbols xcb_key_symbols_t;

namespace quilltide {

// Global shortcuts on an X11 display: passive key grabs on the root window through Qt's own
// connection, one grab per lock-key combination so NumLock, CapsLock and ScrollLock do not
// matter. Only usable where Qt runs on xcb; see isAvailable().
class X11GlobalShortcutService final : public GlobalShortcutService,
                                       public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    // Throws Error when Qt does not run on an X11 display.
    explicit X11GlobalShortcutService(QObject *parent = nullptr);
    ~X11GlobalShortcutService() override;

    static bool isAvailable();

    QCoro::Task<> registerShortcut(QString accelerator) override;
    QCoro::Task<> unregisterShortcut(QString accelerator) override;
    QCoro::Task<bool> isRegistered(QString accelerator) override;
    bool modifiersHeld() const override;

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

private:
    struct Grab {
        QString accelerator;
        int id = 0;
        std::uint16_t modifiers = 0;
        QList<std::uint8_t> keycodes;
        std::uint8_t heldKeycode = 0; // pressed and not yet released
    };

    QList<std::uint16_t> lockVariants() const;
    // Grabs every keycode in every lock variant; on any refusal undoes what it did and
    // returns false.
    bool grabKeys(const Grab &grab);
    void ungrabKeys(const Grab &grab);
    Grab *find(const QString &accelerator);

    xcb_connection_t *m_connection;
    std::uint32_t m_root;
    xcb_key_symbols_t *m_symbols;
    QList<Grab> m_grabs;
    int m_nextId = 1;
};

} // namespace quilltide
