/*
 * Follows the compositor's windows over a private Wayland connection, driven by a socket notifier.
 * The constructor connects, requests the registry and sends a first sync; after that readEvents()
 * dispatches what arrives to the static callbacks, which keep one Handle per window, and emits
 * changed(). Title, app id and state collect in a pending copy that toplevels() sees once `done`
 * has come. The first connection error sets m_failed for good, and from then on readEvents(),
 * sync() and activate() leave the connection alone.
 */
#include "host/wayland/foreigntoplevelconnection.h"

#include "host/logging.h"

#include "wlr-foreign-toplevel-management-unstable-v1-client-protocol.h"

#include <QSocketNotifier>

#include <wayland-client.h>

#include <algorithm>
#include <cstring>
#include <set>

namespace quilltide {

// One toplevel as last described; a description counts once its `done` came.
struct ForeignToplevelConnection::Handle {
    // Key in m_handles and second half of the id. Numbers only grow, so walking the map gives the
    // windows in the order they were announced.
    quint64 number = 0;
    zwlr_foreign_toplevel_handle_v1 *proxy = nullptr;
    // The handle callbacks receive only the Handle, so closed() needs this to reach the map that
    // owns it.
    ForeignToplevelConnection *connection = nullptr;
    // Kept between `done` events, because the compositor sends just the properties that changed: a
    // new title alone must not lose the app id.
    Toplevel pending;
    Toplevel current;
    bool described = false;
};

// The protocol's C callbacks, friends of the connection.
struct ForeignToplevelConnection::Listeners {
    // `data` is whatever was passed to add_listener: the connection for the registry, manager and
    // syncs, but a Handle for the toplevel handles. Mixing up of() and handle() would be a wrong
    // cast that the compiler cannot notice.
    static ForeignToplevelConnection &of(void *data) {
        return *static_cast<ForeignToplevelConnection *>(data);
    }
    static Handle &handle(void *data) { return *static_cast<Handle *>(data); }

    static void global(void *data, wl_registry *registry, uint32_t name, const char *interface,
                       uint32_t version) {
        ForeignToplevelConnection &self = of(data);
        if (std::strcmp(interface, zwlr_foreign_toplevel_manager_v1_interface.name) == 0 &&
            !self.m_manager) {
            // Version 3 adds `parent`, which this client does not need but handles.
            self.m_manager = static_cast<zwlr_foreign_toplevel_manager_v1 *>(
                wl_registry_bind(registry, name, &zwlr_foreign_toplevel_manager_v1_interface,
                                 std::min(version, 3u)));
            // Added in the same callback as the bind, so the listener is in place before a later
            // dispatch delivers the first toplevel.
            zwlr_foreign_toplevel_manager_v1_add_listener(self.m_manager, &kManager, &self);
        } else if (std::strcmp(interface, wl_seat_interface.name) == 0 && !self.m_seat) {
            // Only named in `activate`: the first version is enough.
            self.m_seat =
                static_cast<wl_seat *>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
        }
    }
    static void globalRemove(void *, wl_registry *, uint32_t) {}

    static void toplevel(void *data, zwlr_foreign_toplevel_manager_v1 *,
                         zwlr_foreign_toplevel_handle_v1 *proxy) {
        ForeignToplevelConnection &self = of(data);
        auto entry = std::make_unique<Handle>();
        entry->number = self.m_nextHandle++;
        entry->proxy = proxy;
        entry->connection = &self;
        // The fifth window of generation 2 gets the id "2.5". It reaches `current` with the first
        // `done`.
        entry->pending.id = QStringLiteral("%1.%2").arg(self.m_generation).arg(entry->number);
        // The raw pointer stays good after the move below, since the map takes over the same heap
        // object.
        zwlr_foreign_toplevel_handle_v1_add_listener(proxy, &kHandle, entry.get());
        self.m_handles.emplace(entry->number, std::move(entry));
    }
    // Clearing m_manager keeps the destructor from destroying it a second time. The flag makes
    // offersToplevels() stay false even if another manager is bound later.
    static void finished(void *data, zwlr_foreign_toplevel_manager_v1 *manager) {
        ForeignToplevelConnection &self = of(data);
        zwlr_foreign_toplevel_manager_v1_destroy(manager);
        self.m_manager = nullptr;
        self.m_managerFinished = true;
    }

    static void title(void *data, zwlr_foreign_toplevel_handle_v1 *, const char *text) {
        handle(data).pending.title = QString::fromUtf8(text);
    }
    static void appId(void *data, zwlr_foreign_toplevel_handle_v1 *, const char *text) {
        handle(data).pending.appId = QString::fromUtf8(text);
    }
    static void outputEnter(void *, zwlr_foreign_toplevel_handle_v1 *, wl_output *) {}
    static void outputLeave(void *, zwlr_foreign_toplevel_handle_v1 *, wl_output *) {}
    static void state(void *data, zwlr_foreign_toplevel_handle_v1 *, wl_array *states) {
        // Each event carries the full set of states, so an array without the activated value means
        // that the window is no longer active.
        bool activated = false;
        const auto *entries = static_cast<const uint32_t *>(states->data);
        for (size_t i = 0; i < states->size / sizeof(uint32_t); ++i)
            activated = activated || entries[i] == ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_ACTIVATED;
        handle(data).pending.activated = activated;
    }
    static void done(void *data, zwlr_foreign_toplevel_handle_v1 *) {
        Handle &entry = handle(data);
        entry.current = entry.pending;
        entry.described = true;
    }
    static void closed(void *data, zwlr_foreign_toplevel_handle_v1 *proxy) {
        Handle &entry = handle(data);
        // Read before the erase, which frees the Handle that holds it.
        ForeignToplevelConnection *self = entry.connection;
        zwlr_foreign_toplevel_handle_v1_destroy(proxy);
        self->m_handles.erase(entry.number); // frees `entry`
    }
    static void parent(void *, zwlr_foreign_toplevel_handle_v1 *,
                       zwlr_foreign_toplevel_handle_v1 *) {}

    // Counting is enough to match answers to numbers, because the compositor answers syncs in the
    // order they were sent: after two answers, hasAnswered(2) holds and hasAnswered(3) does not.
    // The callback leaves the set here so that the destructor does not destroy it again.
    static void syncDone(void *data, wl_callback *callback, uint32_t) {
        ForeignToplevelConnection &self = of(data);
        self.m_pendingSyncs.erase(callback);
        wl_callback_destroy(callback);
        ++self.m_syncsAnswered;
    }

    // The entries of these tables are positional and must keep the order of the protocol's
    // listener structs.
    static constexpr wl_registry_listener kRegistry{global, globalRemove};
    static constexpr zwlr_foreign_toplevel_manager_v1_listener kManager{toplevel, finished};
    static constexpr zwlr_foreign_toplevel_handle_v1_listener kHandle{
        title, appId, outputEnter, outputLeave, state, done, closed, parent};
    static constexpr wl_callback_listener kSync{syncDone};
};

// Reports failure through isUsable() instead of throwing. If no display was opened, m_display
// stays null and the destructor has nothing to release.
ForeignToplevelConnection::ForeignToplevelConnection(const QByteArray &displayName,
                                                     quint64 generation)
    : m_generation(generation) {
    QByteArray name = displayName;
    if (name.isEmpty())
        name = qgetenv("WAYLAND_DISPLAY");
    // Without a name libwayland would try "wayland-0", and with WAYLAND_SOCKET set it would take
    // over a socket handed to someone else.
    if (name.isEmpty() || qEnvironmentVariableIsSet("WAYLAND_SOCKET")) {
        m_failed = true;
        return;
    }
    m_display = wl_display_connect(name.constData());
    if (!m_display) {
        qCDebug(lcHost).noquote() << "No Wayland connection for the window list:"
                                  << QString::fromLocal8Bit(std::strerror(errno));
        m_failed = true;
        return;
    }
    m_notifier = new QSocketNotifier(wl_display_get_fd(m_display), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &ForeignToplevelConnection::readEvents);
    m_registry = wl_display_get_registry(m_display);
    wl_registry_add_listener(m_registry, &Listeners::kRegistry, this);
    // Its answer shows that the globals were announced, not the windows: the manager is bound only
    // while those globals are dispatched, so a complete list takes one more sync.
    m_registrySync = sync();
}

ForeignToplevelConnection::~ForeignToplevelConnection() {
    if (!m_display)
        return;
    // Before the socket it watches is closed.
    delete m_notifier;
    m_notifier = nullptr;
    // Proxies belong to the display, so they all go before wl_display_disconnect().
    for (auto &[number, entry] : m_handles)
        zwlr_foreign_toplevel_handle_v1_destroy(entry->proxy);
    m_handles.clear();
    for (wl_callback *callback : m_pendingSyncs)
        wl_callback_destroy(callback);
    if (m_manager)
        zwlr_foreign_toplevel_manager_v1_destroy(m_manager);
    if (m_seat)
        wl_seat_destroy(m_seat);
    if (m_registry)
        wl_registry_destroy(m_registry);
    wl_display_disconnect(m_display);
}

bool ForeignToplevelConnection::isUsable() const {
    return !m_failed;
}

// flush() can end in fail(), so changed() may be emitted before this returns. The number handed
// out is then never reported as answered, because hasAnswered() also tests m_failed.
quint64 ForeignToplevelConnection::sync() {
    if (m_failed)
        return ++m_syncsSent; // never answered
    wl_callback *callback = wl_display_sync(m_display);
    m_pendingSyncs.insert(callback);
    wl_callback_add_listener(callback, &Listeners::kSync, this);
    flush();
    return ++m_syncsSent;
}

bool ForeignToplevelConnection::hasAnswered(quint64 syncNumber) const {
    return !m_failed && m_syncsAnswered >= syncNumber;
}

QList<Toplevel> ForeignToplevelConnection::toplevels() const {
    QList<Toplevel> list;
    for (const auto &[number, entry] : m_handles) {
        if (entry->described)
            list.append(entry->current);
    }
    return list;
}

// True means only that the request was sent; whether the window became active shows later, through
// its `state` and `done` events. The search uses the pending id, which is set on announcement, so
// a window still waiting for its first `done` is found too.
bool ForeignToplevelConnection::activate(const QString &id) {
    const auto found = std::find_if(m_handles.begin(), m_handles.end(), [&id](const auto &entry) {
        return entry.second->pending.id == id;
    });
    if (m_failed || !m_seat || found == m_handles.end())
        return false;
    zwlr_foreign_toplevel_handle_v1_activate(found->second->proxy, m_seat);
    flush();
    return !m_failed;
}

void ForeignToplevelConnection::readEvents() {
    if (m_failed)
        return;
    // A queue that is not empty must be dispatched before the socket is read again.
    if (wl_display_prepare_read(m_display) == 0 && wl_display_read_events(m_display) < 0) {
        fail();
        return;
    }
    if (wl_display_dispatch_pending(m_display) < 0) {
        fail();
        return;
    }
    // Sends the requests the callbacks made, such as the binds. If this fails, fail() emits
    // changed() and the line below emits it once more.
    flush();
    Q_EMIT changed();
}

void ForeignToplevelConnection::flush() {
    // EAGAIN leaves the rest in libwayland's buffer for the next flush.
    if (wl_display_flush(m_display) < 0 && errno != EAGAIN)
        fail();
}

void ForeignToplevelConnection::fail() {
    if (m_failed)
        return;
    // Set before the signal, so that a receiver of changed() already sees isUsable() return false.
    // The display itself stays open until the destructor, which still has proxies to destroy.
    m_failed = true;
    qCInfo(lcHost).noquote() << "The Wayland connection for the window list ended:"
                             << QString::fromLocal8Bit(
                                    std::strerror(wl_display_get_error(m_display)));
    // A socket closed by the other end stays readable and would wake the event loop again and
    // again.
    if (m_notifier)
        m_notifier->setEnabled(false);
    Q_EMIT changed();
}

} // namespace quilltide
