/*
 * Registers a custom keyboard shortcut with GNOME by running the gsettings program, takes it away
 * again and tells whether it is listed. GNOME holds a list of entry paths plus a name, command and
 * binding for each path, so the list text is parsed, changed and formatted back, which leaves
 * other entries in place. The tasks reach the shell through this object, so it must outlive them.
 */
#include "desktop/gnomekeybinding.h"

#include "desktop/keybindingtext.h"
#include "host/error.h"
#include "host/shellservice.h"

namespace quilltide {

namespace {

const QString kListSchema = QStringLiteral("org.gnome.settings-daemon.plugins.media-keys");
const QString kListKey = QStringLiteral("custom-keybindings");

// The schema has no fixed location, so gsettings takes the entry's path after the colon.
QString entrySchema() {
    return QStringLiteral("org.gnome.settings-daemon.plugins.media-keys.custom-keybinding:") +
           GnomeKeybinding::path();
}

} // namespace

QString GnomeKeybinding::path() {
    return QStringLiteral(
        "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/quilltide-capture/");
}

GnomeKeybinding::GnomeKeybinding(ShellService &shell)
    : m_shell(shell) {}

// Text between quotes lands at the odd indexes: "['a', 'b']" splits into "[", "a", ", ", "b", "]",
// giving a and b. An empty list has no quotes and yields nothing.
QStringList GnomeKeybinding::parseList(const QString &text) {
    QStringList entries;
    QString trimmed = text.trimmed();
    if (trimmed.startsWith(QLatin1StringView("@as")))
        trimmed = trimmed.mid(3).trimmed();
    // Paths hold neither quotes nor backslashes, so splitting on quotes is enough.
    const QStringList pieces = trimmed.split(QLatin1Char('\''));
    for (qsizetype i = 1; i < pieces.size(); i += 2)
        entries << pieces.at(i);
    return entries;
}

QString GnomeKeybinding::formatList(const QStringList &entries) {
    // A bare [] carries no element type, so the empty list has to name it.
    if (entries.isEmpty())
        return QStringLiteral("@as []");
    QStringList quotedEntries;
    for (const QString &entry : entries)
        quotedEntries << quoted(entry);
    return QLatin1Char('[') + quotedEntries.join(QStringLiteral(", ")) + QLatin1Char(']');
}

QString GnomeKeybinding::quoted(const QString &text) {
    QString escaped = text;
    // Backslashes go first; otherwise those added before quotes would be doubled too.
    escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    escaped.replace(QLatin1Char('\''), QStringLiteral("\\'"));
    return QLatin1Char('\'') + escaped + QLatin1Char('\'');
}

QCoro::Task<QString> GnomeKeybinding::gsettings(QStringList arguments) {
    const ShellOutput output = co_await m_shell.run(QStringLiteral("gsettings"), arguments);
    // A missing exit code also compares unequal to 0, so a run without one throws as well.
    if (output.code != 0)
        throw Error(QStringLiteral("gsettings %1 failed: %2")
                        .arg(arguments.value(0), QString::fromUtf8(output.stderrBytes).trimmed()));
    co_return QString::fromUtf8(output.stdoutBytes);
}

QCoro::Task<QStringList> GnomeKeybinding::entries() {
    const QStringList arguments{QStringLiteral("get"), kListSchema, kListKey};
    co_return parseList(co_await gsettings(arguments));
}

QCoro::Task<> GnomeKeybinding::write(QString accelerator, QString command) {
    const QString schema = entrySchema();
    const QStringList name{QStringLiteral("set"), schema, QStringLiteral("name"),
                           quoted(QStringLiteral("Quilltide capture"))};
    co_await gsettings(name);
    const QStringList commandArguments{QStringLiteral("set"), schema, QStringLiteral("command"),
                                       quoted(command)};
    co_await gsettings(commandArguments);
    const QStringList binding{QStringLiteral("set"), schema, QStringLiteral("binding"),
                              quoted(KeyBindingText::gnomeKeys(accelerator))};
    co_await gsettings(binding);
    // Listed last: GNOME picks the entry up complete.
    QStringList list = co_await entries();
    // Writing again updates the three values without listing the path twice.
    if (!list.contains(path())) {
        list << path();
        const QStringList set{QStringLiteral("set"), kListSchema, kListKey, formatList(list)};
        co_await gsettings(set);
    }
}

QCoro::Task<> GnomeKeybinding::remove() {
    QStringList list = co_await entries();
    // Unlisted before its values are cleared, so GNOME never sees a listed entry half empty. The
    // resets below run even when the path was not listed, which clears what an interrupted write
    // left.
    if (list.removeAll(path()) > 0) {
        const QStringList set{QStringLiteral("set"), kListSchema, kListKey, formatList(list)};
        co_await gsettings(set);
    }
    const QString schema = entrySchema();
    for (const QString &key :
         {QStringLiteral("binding"), QStringLiteral("command"), QStringLiteral("name")}) {
        const QStringList reset{QStringLiteral("reset"), schema, key};
        co_await gsettings(reset);
    }
}

// Looks only at the list, not at the stored keys or command; a failed gsettings call throws
// instead of answering false.
QCoro::Task<bool> GnomeKeybinding::isWritten() {
    co_return (co_await entries()).contains(path());
}

} // namespace quilltide
