#pragma once

#include "host/autostart/autostartentry.h"
#include "host/autostartservice.h"

namespace quilltide {

// Start at login on Linux desktops: an XDG autostart entry "<name>.desktop" in
// `$XDG_CONFIG_HOME/autostart` (`~/.config/autostart` when that is unset or relative).
class XdgAutostartService final : public AutostartService {
public:
    // `folder` empty: the user's autostart folder as above.
    explicit XdgAutostartService(AutostartEntry entry, QString folder = {});

    // The user's autostart folder.
    static QString userFolder();
    QString entryPath() const;

    // Writes the entry atomically (mode 0644), creating the folder. Throws Error.
    QCoro::Task<> enable() override;
    // Removes the entry; an entry that is not there is fine. Throws Error.
    QCoro::Task<> disable() override;
    // An entry is there and neither hidden nor switched off in it.
    QCoro::Task<bool> isEnabled() override;

private:
    AutostartEntry m_entry;
    QString m_folder;
};

} // namespace quilltide
