#pragma once

#include <QColor>
#include <QString>

namespace quilltide {

// Tinted images the style sheet refers to by file name, since a style sheet cannot tint an
// image itself: each is written once per colour into a folder that lives as long as the
// process.
class StyleImages final {
public:
    // The file of the Lucide symbol `name` in `color`; "" when it could not be written.
    static QString lucide(const QString &name, const QColor &color);
};

} // namespace quilltide
