#pragma once

#include "desktop/sendtarget.h"
#include "model/captureorigin.h"

#include <QList>

namespace quilltide {

// The fixed table of send targets, in picker order.
class SendTargetTable final {
public:
    // Window titles longer than this are cut, with an ellipsis, in the "Back to" entry.
    static constexpr qsizetype kMaxOriginTitle = 30;

    static const QList<SendTarget> &targets();
    // nullptr for an id that is not in the table.
    static const SendTarget *find(const QString &id);
    // The id a fresh workspace starts with.
    static QString defaultTargetId();

    // The id of the target that sends back to the window a capture came from.
    static QString originTargetId();
    // "Back to " + the window's title: pastes into that exact window.
    static SendTarget originTarget(const CaptureOrigin &origin);
    // A window title as the picker and the messages show it: on one line, a file path in it
    // reduced to the file's name, and at most kMaxOriginTitle characters, cut in the middle
    // so both the document and the program's name stay.
    static QString shortTitle(const QString &title);

    // What an icon value shows: one of the symbols "clipboard", "globe" and "terminal", an image
    // path ending in ".png", ".svg" or ".jpg" unchanged, and the clipboard symbol for anything
    // else.
    static QString resolveIcon(const QString &icon);
};

} // namespace quilltide
