#pragma once

#include "host/toplevelservice.h"

#include <QByteArray>
#include <QList>
#include <QObject>

#include <map>
#include <memory>
#include <set>

struct wl_callback;
struct wl_display;
struct wl_registry;
struct wl_seat;
struct zwlr_foreign_toplevel_manager_v1;
class QSocketNotifier;

namespace quilltide {

// A Wayland connection of its own (not Qt's) that keeps the compositor's list of toplevels
// through the wlr foreign-toplevel protocol, read as it changes. Nothing here blocks: requests
// are flushed at once and events are read when the socket has some, on this thread's event
// loop. A handle lives only as long as the connection, so toplevel ids are only good for this
// object's life.
class ForeignToplevelConnection final : public QObject {
    Q_OBJECT
public:
    // Connects to `displayName`, or to $WAYLAND_DISPLAY when empty, and asks for the globals;
    // hasAnswered(registrySync()) tells when they are known. `generation` is part of every
    // toplevel id, so an id from an earlier connection never names a window of this one.
    explicit ForeignToplevelConnection(const QByteArray &displayName = {}, quint64 generation = 1);
    ~ForeignToplevelConnection() override;
    ForeignToplevelConnection(const ForeignToplevelConnection &) = delete;
    ForeignToplevelConnection &operator=(const ForeignToplevelConnection &) = delete;

    // False once the connection could not be opened or the compositor dropped it.
    bool isUsable() const;
    // Asks the compositor to answer once it has handled everything sent before; returns the
    // number hasAnswered() takes.
    quint64 sync();
    bool hasAnswered(quint64 syncNumber) const;
    quint64 registrySync() const { return m_registrySync; }

    // Whether the compositor offers the protocol (known once the registry sync is answered).
    bool offersToplevels() const { return m_manager != nullptr && !m_managerFinished; }
    // Every toplevel whose description is complete, in the order the compositor announced them.
    QList<Toplevel> toplevels() const;
    // Asks the compositor to activate the toplevel on the first seat; false when there is no
    // such toplevel (any more) or no seat to activate it on.
    bool activate(const QString &id);

Q_SIGNALS:
    // Events were read: the list or the connection's state may have changed.
    void changed();

private:
    struct Handle;
    struct Listeners;
    friend struct Listeners;

    void readEvents();
    void flush();
    void fail();

    wl_display *m_display = nullptr;
    wl_registry *m_registry = nullptr;
    wl_seat *m_seat = nullptr;
    zwlr_foreign_toplevel_manager_v1 *m_manager = nullptr;
    bool m_managerFinished = false;
    bool m_failed = false;
    QSocketNotifier *m_notifier = nullptr;
    std::set<wl_callback *> m_pendingSyncs;
    quint64 m_syncsSent = 0;
    quint64 m_syncsAnswered = 0;
    quint64 m_registrySync = 0;
    quint64 m_generation = 1;
    quint64 m_nextHandle = 1;
    std::map<quint64, std::unique_ptr<Handle>> m_handles;
};

} // namespace quilltide
