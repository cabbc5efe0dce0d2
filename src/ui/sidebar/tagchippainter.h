#pragma once

#include "model/records.h"
#include "ui/theme/themepalette.h"

#include <QFont>
#include <QRect>
#include <QSize>

class QPainter;

namespace quilltide {

// A tag drawn as a small rounded chip with its name: in the tag's colour (text and border, the
// background the same colour at alpha 0x20) or, without a colour, in the secondary style.
// Lists, rows and pickers all draw chips through this one piece.
class TagChipPainter final {
public:
    static constexpr int kHeight = 18;
    static constexpr int kMaxWidth = 140;

    static QFont font(const QFont &base);
    // The chip's size for `tag` with `font` (from font()), at most kMaxWidth wide.
    static QSize sizeFor(const Tag &tag, const QFont &font);
    // `trailing` pixels at the right end are left free of text (for a button drawn there).
    static void paint(QPainter *painter, const QRect &rect, const Tag &tag,
                      const ThemePalette &palette, const QFont &font, int trailing = 0);

    static QColor textColor(const Tag &tag, const ThemePalette &palette);
    static QColor backgroundColor(const Tag &tag, const ThemePalette &palette);
    static QColor borderColor(const Tag &tag, const ThemePalette &palette);
};

} // namespace quilltide
