#pragma once

#include <QString>
#include <Qt>

namespace quilltide {

// Accelerator texts ("CommandOrControl+Shift+Q"): how the key recorder builds one from a key
// press, and the two ways one is shown to the user.
class AcceleratorText final {
public:
    // "" as "Not set"; otherwise the first "CommandOrControl" as "Ctrl" and the first "Super"
    // as "Win", each part trimmed and the parts joined by " + ". The same on every platform.
    static QString settingsDisplay(const QString &accelerator);
    // The header's form: the first "CommandOrControl" as "Cmd" on macOS ("macos") and "Ctrl"
    // elsewhere, the parts joined by " + " untrimmed.
    static QString badgeDisplay(const QString &accelerator, const QString &platform);

    // The value a key reports, as a browser names it: the character for a character key
    // ("q" and "Q" both as "Q", " " for the space bar), a name such as "Enter", "ArrowUp" or
    // "F5" for the others; "" for a modifier or a key without a name here.
    static QString keyValue(int key);
    // The accelerator's key token for a key value: " " as "Space", a single character in upper
    // case, "Arrow" and "Key" prefixes dropped, other names unchanged.
    static QString keyToken(const QString &value);
    static bool isModifierKey(int key);
    // The accelerator a press of `key` with `modifiers` held makes: "CommandOrControl" (Control
    // or Meta), "Shift", "Alt" in that order, then the key token. "" when the key is itself a
    // modifier or has no token, and when neither Control, Meta nor Alt is held unless the key
    // is a function key: a global grab of Shift+Q would take the capital Q from every program.
    static QString candidate(Qt::KeyboardModifiers modifiers, int key);
    // Why a press that names a key makes no candidate, as a hint for the recorder; "" when it
    // makes one or names no key.
    static QString refusal(Qt::KeyboardModifiers modifiers, int key);
    // The accelerator as a message names it: "Ctrl+Shift+Q".
    static QString compactDisplay(const QString &accelerator);
};

} // namespace quilltide
