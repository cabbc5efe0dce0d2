/*
 * Holds the fixed list of send targets and builds the one target that is not in it, the window a
 * capture came from. The list is made on first use and shared from then on, so lookups hand out
 * pointers into it rather than copies. The origin target is made anew from a capture on each call,
 * and its name and window title both come from the shortened title.
 */
#include "desktop/sendtargettable.h"

#include <QRegularExpression>
#include <QStringList>

namespace quilltide {

namespace {

// The literals are read as Latin-1, so a row's text has to stay within that character set.
SendTarget entry(const char *id, const char *name, const char *icon, SendMethod method,
                 const char *activationName = "") {
    SendTarget target;
    target.id = QString::fromLatin1(id);
    target.name = QString::fromLatin1(name);
    target.icon = QString::fromLatin1(icon);
    target.method = method;
    target.activationName = QString::fromLatin1(activationName);
    return target;
}

SendTarget pasteTarget(const char *id, const char *name, const char *icon,
                       const char *activationName) {
    return entry(id, name, icon, SendMethod::PasteIntoApplication, activationName);
}

QList<SendTarget> buildTable() {
    // The marks live in the interface's resources. ChatGPT and VS Code have no openly licensed
    // mark in the icon set we ship, so they borrow generic symbols.
    return {
        entry("clipboard", "Clipboard", "clipboard", SendMethod::Clipboard),
        pasteTarget("claude", "Claude", ":/icons/simple-icons/claude.svg", "Claude"),
        pasteTarget("claude-code", "Claude Code", ":/icons/simple-icons/claude.svg", "Claude Code"),
        pasteTarget("cursor", "Cursor", ":/icons/simple-icons/cursor.svg", "Cursor"),
        pasteTarget("gemini", "Gemini", ":/icons/simple-icons/googlegemini.svg", "Gemini"),
        pasteTarget("openai", "ChatGPT", ":/icons/lucide/bot.svg", "ChatGPT"),
        pasteTarget("perplexity", "Perplexity", ":/icons/simple-icons/perplexity.svg",
                    "Perplexity"),
        pasteTarget("vscode", "VS Code", ":/icons/lucide/code-xml.svg", "Visual Studio Code"),
        pasteTarget("windsurf", "Windsurf", ":/icons/simple-icons/windsurf.svg", "Windsurf"),
        entry("browser", "Browser", "globe", SendMethod::ClipboardWithInstruction),
        // The activation name is the macOS application; Linux tries a list of terminals.
        entry("terminal", "Terminal", "terminal", SendMethod::PasteIntoTerminal, "Terminal"),
    };
}

} // namespace

const QList<SendTarget> &SendTargetTable::targets() {
    static const QList<SendTarget> table = buildTable();
    return table;
}

// The pointer leads into the static table, which is never changed, so callers may keep it. The
// origin target's id is not found here, because that target exists only as the value originTarget
// returns.
const SendTarget *SendTargetTable::find(const QString &id) {
    for (const SendTarget &target : targets()) {
        if (target.id == id)
            return &target;
    }
    return nullptr;
}

QString SendTargetTable::defaultTargetId() {
    return QStringLiteral("clipboard");
}

QString SendTargetTable::originTargetId() {
    return QStringLiteral("back-to-origin");
}

// The window is identified by its id and kind; the shortened title is for display only.
// activationName stays empty.
SendTarget SendTargetTable::originTarget(const CaptureOrigin &origin) {
    const QString title = shortTitle(origin.title);
    SendTarget target;
    target.id = originTargetId();
    target.name = QStringLiteral("Back to ") + title;
    target.icon = QStringLiteral(":/icons/lucide/undo-2.svg");
    target.method = SendMethod::PasteIntoWindow;
    target.windowId = origin.windowId;
    target.windowTitle = title;
    target.windowKind = origin.kind;
    target.appId = origin.appId;
    return target;
}

QString SendTargetTable::shortTitle(const QString &title) {
    // Titles may carry line breaks or tabs; the picker has one line.
    QStringList words = title.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // "*/home/ann/notes.md - Mousepad": the folders say nothing the picker needs.
    static const QRegularExpression path(QStringLiteral("^([^/~:]*)(~?/\\S*/)([^/]+)$"));
    for (QString &word : words) {
        const QRegularExpressionMatch match = path.match(word);
        if (match.hasMatch())
            word = match.captured(1) + match.captured(3);
    }
    const QString shown = words.join(QLatin1Char(' '));
    // A blank title leaves no words, and the entry then reads "Back to previous window".
    if (shown.isEmpty())
        return QStringLiteral("previous window");
    if (shown.size() <= kMaxOriginTitle)
        return shown;
    // With a limit of 30, head is 29 / 2 = 14 and tail is 30 - 1 - 14 = 15, so 14 + 1 + 15 makes
    // exactly 30 with the ellipsis. The surrogate checks below only shorten a side, so the limit
    // still holds.
    qsizetype head = (kMaxOriginTitle - 1) / 2;
    qsizetype tail = kMaxOriginTitle - 1 - head;
    // Never split a character made of two UTF-16 units.
    if (shown.at(head - 1).isHighSurrogate())
        --head;
    if (shown.at(shown.size() - tail).isLowSurrogate())
        --tail;
    return shown.left(head) + QChar(0x2026) + shown.right(tail);
}

// The comparisons are case-sensitive: a path ending in ".PNG" gets the clipboard symbol.
QString SendTargetTable::resolveIcon(const QString &icon) {
    if (icon == QLatin1StringView("clipboard") || icon == QLatin1StringView("globe") ||
        icon == QLatin1StringView("terminal"))
        return icon;
    if (icon.endsWith(QLatin1StringView(".png")) || icon.endsWith(QLatin1StringView(".svg")) ||
        icon.endsWith(QLatin1StringView(".jpg")))
        return icon;
    return QStringLiteral("clipboard");
}

} // namespace quilltide
