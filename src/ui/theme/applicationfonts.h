#pragma once

#include <QFont>

namespace quilltide {

// The interface typeface: Inter, compiled into the resources, and the system's monospace
// face for file contents, technical details and shortcut labels.
class ApplicationFonts final {
public:
    // Registers the bundled Inter files and makes Inter the application font. Loaded before
    // the first paint, so no fallback face is ever drawn. Returns false when a file could not
    // be registered (the application keeps the system font then).
    static bool install();
    static QString interFamily() { return QStringLiteral("Inter"); }
    // The body text size: 14 px (0.875rem).
    static int bodyPixelSize() { return 14; }
    static QFont monospace();
};

} // namespace quilltide
