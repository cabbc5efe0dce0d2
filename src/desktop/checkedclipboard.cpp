/*
 * Reads and writes the clipboard over a chosen route and confirms a write by reading the text
 * back. routeFor picks the route, which the caller then passes to read and write. Both are
 * coroutines that keep only the services pointer, so the services have to outlive them.
 */
#include "desktop/checkedclipboard.h"

#include "host/error.h"
#include "host/hostservices.h"
#include "host/logging.h"

namespace quilltide {

// Without Wayland the wl-clipboard flag has no effect. Unreadable means a Wayland session without
// the tools, where a read gives no value.
CheckedClipboard::Route CheckedClipboard::routeFor(bool wayland, bool wlClipboard) {
    if (!wayland)
        return Route::Service;
    return wlClipboard ? Route::WlClipboard : Route::Unreadable;
}

QString CheckedClipboard::failureMessage() {
    return QStringLiteral(
        "Could not put the text on the clipboard \u2014 copy it from the result pane");
}

QCoro::Task<std::optional<QString>> CheckedClipboard::read(HostServices *services, Route route) {
    try {
        switch (route) {
        case Route::Service: {
            auto read = services->clipboard().readText();
            co_return co_await std::move(read);
        }
        case Route::WlClipboard: {
            // Argument lists are built first: gcc 12 miscompiles braced lists inside co_await.
            const QStringList arguments{QStringLiteral("--no-newline")};
            auto paste = services->shell().run(QStringLiteral("wl-paste"), arguments);
            const ShellOutput output = co_await std::move(paste);
            if (output.code != 0)
                co_return std::nullopt; // nothing (textual) on the clipboard
            co_return QString::fromUtf8(output.stdoutBytes);
        }
        case Route::Unreadable:
            break;
        }
    } catch (const Error &error) {
        // A read that throws Error ends like one that found no text: the caller gets no value, and
        // the reason appears only in the debug log.
        qCDebug(lcDesktop).noquote() << "Clipboard not read:" << error.message();
    }
    co_return std::nullopt;
}

// The text is taken by value so that it lives in the coroutine across the waits and can be
// compared at the end.
QCoro::Task<bool> CheckedClipboard::write(HostServices *services, Route route, QString text) {
    if (route == Route::WlClipboard) {
        // The text goes through standard input: as an argument it would show in the process
        // list for as long as it stays on the clipboard.
        auto copy = services->shell().runWithInput(QStringLiteral("wl-copy"), {}, text.toUtf8());
        const ShellOutput copied = co_await std::move(copy);
        if (copied.code != 0) {
            qCInfo(lcDesktop).noquote()
                << "wl-copy failed:" << QString::fromUtf8(copied.stderrBytes).trimmed();
            co_return false;
        }
    } else {
        // Unreadable also comes this way: the text is still written, but the answer is false
        // because it cannot be read back.
        auto write = services->clipboard().writeText(text);
        co_await std::move(write);
    }
    auto readBack = read(services, route);
    const std::optional<QString> held = co_await std::move(readBack);
    // A missing value differs from every text, even an empty one, so a failed read counts as a
    // failed write.
    if (held != text)
        qCInfo(lcDesktop) << "The clipboard did not take the text";
    co_return held == text;
}

} // namespace quilltide
