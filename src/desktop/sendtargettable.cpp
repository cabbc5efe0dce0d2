#include "desktop/sendtargettable.h"

namespace quilltide {

namespace {

SendTarget pasteTarget(const char *id, const char *name, const char *icon,
                       const char *activationName) {
    return {QString::fromLatin1(id), QString::fromLatin1(name), QString::fromLatin1(icon),
            SendMethod::PasteIntoApplication, QString::fromLatin1(activationName)};
}

QList<SendTarget> buildTable() {
    // The marks live in the interface's resources. ChatGPT and VS Code have no openly licensed
    // mark in the icon set we ship, so they borrow generic symbols.
    return {
        {QStringLiteral("clipboard"),
         QStringLiteral("Clipboard"),
         QStringLiteral("clipboard"),
         SendMethod::Clipboard,
         {}},
        pasteTarget("claude", "Claude", ":/icons/simple-icons/claude.svg", "Claude"),
        pasteTarget("claude-code", "Claude Code", ":/icons/simple-icons/claude.svg", "Claude Code"),
        pasteTarget("cursor", "Cursor", ":/icons/simple-icons/cursor.svg", "Cursor"),
        pasteTarget("gemini", "Gemini", ":/icons/simple-icons/googlegemini.svg", "Gemini"),
        pasteTarget("openai", "ChatGPT", ":/icons/lucide/bot.svg", "ChatGPT"),
        pasteTarget("perplexity", "Perplexity", ":/icons/simple-icons/perplexity.svg",
                    "Perplexity"),
        pasteTarget("vscode", "VS Code", ":/icons/lucide/code-xml.svg", "Visual Studio Code"),
        pasteTarget("windsurf", "Windsurf", ":/icons/simple-icons/windsurf.svg", "Windsurf"),
        {QStringLiteral("browser"),
         QStringLiteral("Browser"),
         QStringLiteral("globe"),
         SendMethod::ClipboardWithInstruction,
         {}},
        // The activation name is the macOS application; Linux tries a list of terminals.
        {QStringLiteral("terminal"), QStringLiteral("Terminal"), QStringLiteral("terminal"),
         SendMethod::PasteIntoTerminal, QStringLiteral("Terminal")},
    };
}

} // namespace

const QList<SendTarget> &SendTargetTable::targets() {
    static const QList<SendTarget> table = buildTable();
    return table;
}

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
