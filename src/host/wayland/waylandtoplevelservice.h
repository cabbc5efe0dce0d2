#pragma once

#include "host/toplevelservice.h"

#include <QByteArray>

#include <chrono>
#include <memory>

namespace quilltide {

class ForeignToplevelConnection;

// The window list of a wlroots compositor, through a Wayland connection of this service's own
// that is opened on first use and kept for the run, so a toplevel id stays good from capture
// to send. Opened again after the compositor dropped it (ids from before then are gone). Every
// wait is bounded; the UI thread keeps serving events meanwhile.
class WaylandToplevelService final : public ToplevelService {
public:
    struct Limits {
        // How long the compositor may take to answer a question.
        std::chrono::milliseconds answer{1000};
        // How long a window may take to report itself activated after being asked to.
        std::chrono::milliseconds activation{1500};
    };

    // `displayName` empty: $WAYLAND_DISPLAY.
    explicit WaylandToplevelService(QByteArray displayName = {});
    WaylandToplevelService(QByteArray displayName, Limits limits);
    ~WaylandToplevelService() override;

    QCoro::Task<std::optional<QList<Toplevel>>> toplevels() override;
    QCoro::Task<ToplevelActivation> activate(QString id) override;

private:
    // The connection with its globals known; nullptr where the compositor lists no windows.
    QCoro::Task<std::shared_ptr<ForeignToplevelConnection>> connection();

    QByteArray m_displayName;
    Limits m_limits;
    std::shared_ptr<ForeignToplevelConnection> m_connection;
    quint64 m_connections = 0;
    // The compositor answered without the protocol: it will not grow it during the run.
    bool m_notOffered = false;
};

} // namespace quilltide
