/*
 * Grabs key combinations on the X root window and reports their presses and releases. Registering
 * translates the parsed keysym into the keycodes that produce it, grabs each of them with the
 * wanted modifiers under every mix of lock keys, and records the grab in a list. The native event
 * filter then compares incoming key events with that list and emits the matching one. Qt's own X
 * connection carries both requests and events, so the service needs a running QGuiApplication on
 * X11.
 */
#include "host/shortcut/x11globalshortcutservice.h"

#include "host/error.h"
#include "host/logging.h"

#include <QGuiApplication>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <X11/keysym.h>

#include <cstdlib>

namespace quilltide {

namespace {

xcb_connection_t *qtConnection() {
    // The command line runs a plain QCoreApplication, which has no window system at all.
    auto *gui = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    auto *x11 = gui ? gui->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

// xcb replies are allocated with malloc and belong to the caller, so they are released with free.
template <typename Reply> using ReplyPtr = std::unique_ptr<Reply, decltype(&std::free)>;

// The modifiers an accelerator can ask for. Event states also carry lock and mouse button bits,
// which this mask removes before comparing.
constexpr std::uint16_t kModifierKeys =
    XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_1 | XCB_MOD_MASK_4;

} // namespace

X11GlobalShortcutService::X11GlobalShortcutService(QObject *parent)
    : GlobalShortcutService(parent)
    , m_connection(qtConnection())
    , m_root(0)
    , m_symbols(nullptr) {
    if (!m_connection)
        throw Error(QStringLiteral("global shortcuts need an X11 display"));
    // The root of the first screen. A grab placed there reports the key whichever window below it
    // has the focus.
    m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
    m_symbols = xcb_key_symbols_alloc(m_connection);
    QCoreApplication::instance()->installNativeEventFilter(this);
}

X11GlobalShortcutService::~X11GlobalShortcutService() {
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
    // Runs while m_symbols is still allocated, because ungrabKeys looks up the lock keys through
    // it.
    for (const Grab &existing : std::as_const(m_grabs))
        ungrabKeys(existing);
    // Ungrab requests only sit in the output buffer until they are flushed.
    xcb_flush(m_connection);
    xcb_key_symbols_free(m_symbols);
}

bool X11GlobalShortcutService::isAvailable() {
    return qtConnection() != nullptr;
}

// The server matches a grab's modifiers exactly, so a combination grabbed without NumLock would
// not fire while NumLock is on. This lists each lock combination that has to be grabbed as well.
QList<std::uint16_t> X11GlobalShortcutService::lockVariants() const {
    // NumLock and ScrollLock sit on whichever ModN the keyboard map puts them.
    std::uint16_t numLock = 0;
    std::uint16_t scrollLock = 0;
    const ReplyPtr<xcb_get_modifier_mapping_reply_t> mapping(
        xcb_get_modifier_mapping_reply(m_connection, xcb_get_modifier_mapping(m_connection),
                                       nullptr),
        &std::free);
    if (mapping) {
        const xcb_keycode_t *codes = xcb_get_modifier_mapping_keycodes(mapping.get());
        const int perModifier = mapping->keycodes_per_modifier;
        const auto matches = [&](xcb_keycode_t code, xcb_keysym_t keysym) {
            // Looks through the first four columns, since the lock keysym need not be the key's
            // unshifted one.
            for (int column = 0; column < 4; ++column) {
                if (xcb_key_symbols_get_keysym(m_symbols, code, column) == keysym)
                    return true;
            }
            return false;
        };
        // The reply is a table of eight modifier rows with perModifier keycodes each, where 0
        // marks an unused slot. NumLock found in row 4 gives 1 << 4, which is 16, the bit for
        // Mod2.
        for (int modifier = 0; modifier < 8; ++modifier) {
            for (int i = 0; i < perModifier; ++i) {
                const xcb_keycode_t code = codes[modifier * perModifier + i];
                if (code == 0)
                    continue;
                if (matches(code, XK_Num_Lock))
                    numLock |= static_cast<std::uint16_t>(1u << modifier);
                if (matches(code, XK_Scroll_Lock))
                    scrollLock |= static_cast<std::uint16_t>(1u << modifier);
            }
        }
    }
    const std::uint16_t locks[] = {XCB_MOD_MASK_LOCK, numLock, scrollLock};
    QList<std::uint16_t> variants{0};
    for (const std::uint16_t lock : locks) {
        // An unassigned lock would only add duplicates.
        if (lock == 0)
            continue;
        // The count is taken before appending, so each lock doubles the list once. With Caps Lock
        // as 2 and NumLock as 16 it grows from 0 to 0, 2 and then to 0, 2, 16, 18.
        const qsizetype count = variants.size();
        for (qsizetype i = 0; i < count; ++i)
            variants.append(variants.at(i) | lock);
    }
    return variants;
}

// Succeeds completely or leaves nothing grabbed. Two keycodes with four lock variants make eight
// requests, all sent before the first answer is awaited.
bool X11GlobalShortcutService::grabKeys(const Grab &grab) {
    QList<xcb_void_cookie_t> cookies;
    const QList<std::uint16_t> variants = lockVariants();
    for (const std::uint8_t keycode : grab.keycodes) {
        for (const std::uint16_t variant : variants) {
            cookies.append(xcb_grab_key_checked(m_connection, 1, m_root, grab.modifiers | variant,
                                                keycode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        }
    }
    // Checked requests hand their errors back here instead of to Qt's error handler.
    bool refused = false;
    // Goes on after the first refusal, so that every cookie's error is collected and freed.
    for (const xcb_void_cookie_t cookie : std::as_const(cookies)) {
        if (xcb_generic_error_t *error = xcb_request_check(m_connection, cookie)) {
            refused = true;
            std::free(error);
        }
    }
    if (refused) {
        // Releasing a variant another client holds is a no-op for the server.
        ungrabKeys(grab);
        xcb_flush(m_connection);
    }
    return !refused;
}

// Only queues the requests; the caller has to flush the connection.
void X11GlobalShortcutService::ungrabKeys(const Grab &grab) {
    const QList<std::uint16_t> variants = lockVariants();
    for (const std::uint8_t keycode : grab.keycodes) {
        for (const std::uint16_t variant : variants)
            xcb_ungrab_key(m_connection, keycode, m_root, grab.modifiers | variant);
    }
}

X11GlobalShortcutService::Grab *X11GlobalShortcutService::find(const QString &accelerator) {
    for (Grab &existing : m_grabs) {
        if (existing.accelerator == accelerator)
            return &existing;
    }
    return nullptr;
}

QCoro::Task<> X11GlobalShortcutService::registerShortcut(QString accelerator) {
    const Accelerator parsed = Accelerator::parse(accelerator);
    if (find(accelerator))
        throw Error(QStringLiteral("already registered: %1").arg(accelerator));
    Grab grab;
    grab.accelerator = accelerator;
    // Alt is taken as Mod1 and Super as Mod4. "Ctrl+Shift+Q" gives 4 | 1, which is 5.
    grab.modifiers = static_cast<std::uint16_t>(
        (parsed.control ? XCB_MOD_MASK_CONTROL : 0) | (parsed.shift ? XCB_MOD_MASK_SHIFT : 0) |
        (parsed.alt ? XCB_MOD_MASK_1 : 0) | (parsed.super ? XCB_MOD_MASK_4 : 0));
    // One keysym can sit on several keys, and each of them is grabbed. The returned array ends
    // with XCB_NO_SYMBOL and is ours to free.
    if (xcb_keycode_t *codes = xcb_key_symbols_get_keycode(m_symbols, parsed.keysym)) {
        for (xcb_keycode_t *code = codes; *code != XCB_NO_SYMBOL; ++code) {
            if (!grab.keycodes.contains(*code))
                grab.keycodes.append(*code);
        }
        std::free(codes);
    }
    if (grab.keycodes.isEmpty())
        throw Error(QStringLiteral("no key on this keyboard for: %1").arg(accelerator));
    if (!grabKeys(grab))
        throw ShortcutTakenError(
            QStringLiteral("the key combination is held by another program: %1").arg(accelerator));
    // Numbered only after the grab succeeded, so a failed attempt uses up no id.
    grab.id = m_nextId++;
    m_grabs.append(grab);
    qCDebug(lcHost) << "grabbed" << accelerator << "keycodes" << grab.keycodes;
    co_return;
}

QCoro::Task<> X11GlobalShortcutService::unregisterShortcut(QString accelerator) {
    for (qsizetype i = 0; i < m_grabs.size(); ++i) {
        if (m_grabs.at(i).accelerator == accelerator) {
            // The entry holds the keycodes and modifiers to release, so it is removed from the
            // list only afterwards.
            ungrabKeys(m_grabs.at(i));
            xcb_flush(m_connection);
            m_grabs.removeAt(i);
            co_return;
        }
    }
    throw Error(QStringLiteral("not registered: %1").arg(accelerator));
}

QCoro::Task<bool> X11GlobalShortcutService::isRegistered(QString accelerator) {
    co_return find(accelerator) != nullptr;
}

bool X11GlobalShortcutService::modifiersHeld() const {
    // Asks the server for the current state and waits for its reply; no reply counts as nothing
    // held.
    const ReplyPtr<xcb_query_pointer_reply_t> pointer(
        xcb_query_pointer_reply(m_connection, xcb_query_pointer(m_connection, m_root), nullptr),
        &std::free);
    return pointer && (pointer->mask & kModifierKeys) != 0;
}

bool X11GlobalShortcutService::nativeEventFilter(const QByteArray &eventType, void *message,
                                                 qintptr *) {
    if (eventType != "xcb_generic_event_t")
        return false;
    auto *event = static_cast<xcb_generic_event_t *>(message);
    // The top bit only marks events sent by another client, so 0x82 is still type 2, a key press.
    const std::uint8_t type = event->response_type & 0x7f;
    if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE)
        return false;
    // Press and release events share one layout, so the same cast serves both.
    auto *key = reinterpret_cast<xcb_key_press_event_t *>(event);
    if (key->event != m_root)
        return false;
    for (Grab &held : m_grabs) {
        if (!held.keycodes.contains(key->detail))
            continue;
        ShortcutEvent reported{held.accelerator, held.id, ShortcutState::Pressed};
        if (type == XCB_KEY_PRESS) {
            // Must match exactly once the locks are masked out: Ctrl+Shift with NumLock on arrives
            // as 21 and is compared as 5. An extra Alt makes it a different combination.
            if ((key->state & kModifierKeys) != held.modifiers)
                continue;
            // Remembered so that the release can be recognised by its keycode alone. X keycodes
            // start at 8, which leaves 0 free to mean that no key is held.
            held.heldKeycode = key->detail;
        } else {
            // The modifiers may already be up when the key itself is released.
            if (held.heldKeycode != key->detail)
                continue;
            held.heldKeycode = 0;
            reported.state = ShortcutState::Released;
        }
        // Nothing touches the list after this: a receiver may unregister.
        Q_EMIT triggered(reported);
        // Tells Qt that the event has been handled, so it is not processed further.
        return true;
    }
    return false;
}

} // namespace quilltide
