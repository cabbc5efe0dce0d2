#pragma once

#include "desktop/sendtarget.h"

#include <QList>

namespace quilltide {

// The fixed table of send targets, in picker order.
class SendTargetTable final {
public:
    static const QList<SendTarget> &targets();
    // nullptr for an id that is not in the table.
    static const SendTarget *find(const QString &id);
    // The id a fresh workspace starts with.
    static QString defaultTargetId();

    // What an icon value shows: one of the symbols "clipboard", "globe" and "terminal", an image
    // path ending in ".png", ".svg" or ".jpg" unchanged, and the clipboard symbol for anything
    // else.
    static QString resolveIcon(const QString &icon);
};

} // namespace quilltide
