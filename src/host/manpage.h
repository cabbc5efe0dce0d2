#pragma once

#include <QString>

namespace quilltide {

// The manual page quilltide(1) in roff, made from the command line's own table so that it
// says exactly what --help says.
class ManPage final {
public:
    static QString render();
    // Text made safe for roff: backslashes, minus signs and a leading control character.
    static QString escaped(const QString &text);
};

} // namespace quilltide
