#pragma once

#include <QString>

namespace quilltide {

// The small markup of template descriptions: "**text**" is bold, and a bold "Best for:"
// starts a new line. Everything else is plain text.
class DescriptionMarkup final {
public:
    // Rich text for a QLabel; plain parts are escaped, line feeds kept.
    static QString toHtml(const QString &description);
};

} // namespace quilltide
