/*
 * Turns start at login on and off by writing, deleting and reading a single desktop file. The
 * constructor fixes the entry and its folder, and the three operations all reach the file through
 * entryPath(), so they agree on its place. Nothing about the state is cached: isEnabled() parses
 * the file on each call, so an edit made by another program counts at once.
 */
#include "host/autostart/xdgautostartservice.h"

#include "host/error.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

namespace quilltide {

XdgAutostartService::XdgAutostartService(AutostartEntry entry, QString folder)
    : m_entry(std::move(entry))
    , m_folder(folder.isEmpty() ? userFolder() : std::move(folder)) {}

QString XdgAutostartService::userFolder() {
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    // XDG base directories must be absolute; a relative value is ignored.
    if (config.isEmpty() || !QDir::isAbsolutePath(config))
        config = QDir::homePath() + QStringLiteral("/.config");
    return QDir(config).filePath(QStringLiteral("autostart"));
}

QString XdgAutostartService::entryPath() const {
    return QDir(m_folder).filePath(m_entry.name + QStringLiteral(".desktop"));
}

QCoro::Task<> XdgAutostartService::enable() {
    const QByteArray text = m_entry.desktopEntry().toUtf8();
    if (!QDir().mkpath(m_folder))
        throw Error(QStringLiteral("Could not create the autostart folder ") + m_folder);
    // QSaveFile writes to a temporary file and renames it in commit(). A throw before that drops
    // the temporary file and leaves an earlier entry as it was.
    QSaveFile file(entryPath());
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
        throw Error(QStringLiteral("Could not write ") + entryPath() + QStringLiteral(": ") +
                    file.errorString());
    // Comes before commit() so that the mode is applied ahead of the rename.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                        QFileDevice::ReadOther);
    if (!file.commit())
        throw Error(QStringLiteral("Could not write ") + entryPath() + QStringLiteral(": ") +
                    file.errorString());
    co_return;
}

QCoro::Task<> XdgAutostartService::disable() {
    QFile file(entryPath());
    if (file.exists() && !file.remove())
        throw Error(QStringLiteral("Could not remove ") + entryPath() + QStringLiteral(": ") +
                    file.errorString());
    co_return;
}

QCoro::Task<bool> XdgAutostartService::isEnabled() {
    QFile file(entryPath());
    if (!file.open(QIODevice::ReadOnly))
        co_return false;
    bool inEntry = false;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        if (line.startsWith('[')) {
            // Only keys of this group count; a Hidden=true under a "[Desktop Action ...]" heading
            // is skipped.
            inEntry = line == "[Desktop Entry]";
            continue;
        }
        if (!inEntry)
            continue;
        const qsizetype equals = line.indexOf('=');
        if (equals < 0)
            continue;
        const QByteArray key = line.left(equals).trimmed();
        const QByteArray value = line.mid(equals + 1).trimmed();
        // Both sides were trimmed, so "Hidden = true" matches too. With neither key present the
        // entry counts as enabled.
        if ((key == "Hidden" && value == "true") ||
            (key == "X-GNOME-Autostart-enabled" && value == "false"))
            co_return false;
    }
    co_return true;
}

} // namespace quilltide
