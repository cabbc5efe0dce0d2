#pragma once

#include "model/captureorigin.h"

#include <QString>

namespace quilltide {

// How a target receives the text.
enum class SendMethod {
    Clipboard,                // the clipboard only
    PasteIntoApplication,     // clipboard, activate the application, paste keystroke
    ClipboardWithInstruction, // the clipboard, with a hint where to paste
    PasteIntoTerminal,        // clipboard, then the first terminal that can be activated
    PasteIntoWindow,          // clipboard, activate one window by its id, paste keystroke
};

// One entry of the fixed list of places a refined prompt can be sent to.
struct SendTarget {
    QString id;
    // Shown in the picker and used in result messages.
    QString name;
    // "clipboard", "globe", "terminal", or the resource path of an image.
    QString icon;
    SendMethod method = SendMethod::Clipboard;
    // The name the operating system knows the application by; empty when nothing is activated.
    QString activationName;
    // PasteIntoWindow only: the window to activate (an X window id or a sway container), the
    // title messages name it by, and its app id where known.
    QString windowId;
    QString windowTitle;
    CaptureOrigin::Kind windowKind = CaptureOrigin::Kind::X11Window;
    QString appId;
};

} // namespace quilltide
