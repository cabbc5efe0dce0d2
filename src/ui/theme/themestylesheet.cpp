/*
 * Turns a ThemePalette into the application's Qt style sheet by filling in one fixed template. A
 * table of finished values is made first: colours as CSS text, faded variants of them, radii
 * derived from the palette's single radius, and paths of tinted images. The template is then
 * copied once from start to end, with each known {name} replaced by its value. Nothing is
 * remembered between calls except the compiled pattern, so a theme change needs a new build. The
 * rules find widgets by class, object name or dynamic property, so those names must match what the
 * widgets set, such as "themeOption" on the theme buttons.
 */
#include "ui/theme/themestylesheet.h"

#include "ui/theme/styleimages.h"

#include <QFontDatabase>
#include <QHash>
#include <QRegularExpression>

namespace quilltide {

namespace {

// Written once with {role} placeholders so both themes share every rule.
constexpr const char *kTemplate = R"CSS(
QMainWindow, QDialog { background-color: {background}; color: {foreground}; }
QToolTip { background-color: {popover}; color: {popoverForeground};
  border: 1px solid {border}; border-radius: {radiusSmall}px; padding: 4px 8px; }

QLabel { background: transparent; }
QLabel[muted="true"] { color: {mutedForeground}; }
QLabel[status="success"] { color: {success}; }
QLabel[status="error"] { color: {destructive}; }
QLabel#dialogTitle { font-size: 18px; font-weight: 600; }
QLabel#dialogDescription { color: {mutedForeground}; }
QFrame[card="true"] { background-color: {card}; color: {cardForeground};
  border: 1px solid {border}; border-radius: {radius}px; }
*[monospace="true"] { font-family: "{monospace}"; }

QPushButton { background-color: {primary}; color: {primaryForeground};
  border: 1px solid {primary}; border-radius: {radiusField}px; padding: 6px 12px;
  font-weight: 500; }
QPushButton:hover { background-color: {primaryHover}; border-color: {primaryHover}; }
QPushButton:focus { border-color: {ring}; }
QPushButton:disabled { background-color: {primaryDisabled}; border-color: {primaryDisabled};
  color: {primaryForegroundDisabled}; }
QPushButton[variant="outline"] { background-color: {fieldBackground}; color: {foreground};
  border: 1px solid {input}; }
QPushButton[variant="outline"]:hover { background-color: {accent}; color: {accentForeground}; }
QPushButton[variant="outline"]:focus { border-color: {ring}; }
QPushButton[variant="outline"]:disabled { color: {mutedForeground}; background-color: transparent; }
QPushButton[variant="secondary"] { background-color: {secondary}; color: {secondaryForeground};
  border-color: {secondary}; }
QPushButton[variant="secondary"]:hover { background-color: {accent}; border-color: {accent}; }
QPushButton[variant="ghost"] { background-color: transparent; color: {foreground};
  border-color: transparent; }
QPushButton[variant="ghost"]:hover { background-color: {accent}; color: {accentForeground}; }
QPushButton[variant="ghost"]:focus { border-color: {ring}; }
QPushButton[variant="ghost"]:disabled { color: {mutedForeground}; background-color: transparent; }
QPushButton[variant="secondary"]:disabled { color: {mutedForeground}; }
QPushButton[variant="destructive"] { background-color: {destructive}; color: #ffffff;
  border-color: {destructive}; }
QPushButton[variant="destructive"]:hover { background-color: {destructiveHover};
  border-color: {destructiveHover}; }
QPushButton[variant="destructive"]:focus { border-color: {ring}; }
QPushButton[variant="destructive"]:disabled { background-color: {destructiveDisabled};
  border-color: {destructiveDisabled}; color: {destructiveForegroundDisabled}; }
QCheckBox { spacing: 8px; padding: 3px; }
QCheckBox:disabled { color: {mutedForeground}; }
QCheckBox::indicator { width: 16px; height: 16px; border: 1px solid {checkBorder};
  border-radius: 4px; background-color: {fieldBackground}; }
QCheckBox::indicator:hover { border-color: {ring}; }
QCheckBox::indicator:checked { background-color: {primary}; border-color: {primary};
  image: {checkMark}; }
QCheckBox::indicator:disabled { border-color: {input}; background-color: {muted}; }
QCheckBox::indicator:checked:disabled { background-color: {primaryDisabled};
  border-color: {primaryDisabled}; }
QToolButton { background-color: transparent; color: {foreground};
  border: 1px solid transparent; border-radius: {radiusField}px; padding: 4px; }
QToolButton:hover { background-color: {accent}; color: {accentForeground}; }
QToolButton:focus { border-color: {ring}; }
QToolButton:disabled { color: {mutedForeground}; }

QLineEdit, QTextEdit, QPlainTextEdit, QComboBox, QSpinBox {
  background-color: {fieldBackground}; color: {foreground}; border: 1px solid {input};
  border-radius: {radiusField}px; padding: 4px 8px;
  selection-background-color: {selection}; selection-color: {foreground}; }
QLineEdit:focus, QTextEdit:focus, QPlainTextEdit:focus, QComboBox:focus, QSpinBox:focus {
  border-color: {ring}; }
QLineEdit:disabled, QTextEdit:disabled, QPlainTextEdit:disabled, QComboBox:disabled {
  color: {mutedForeground}; }
QLineEdit[readOnly="true"], QTextEdit[readOnly="true"], QPlainTextEdit[readOnly="true"] {
  background-color: {muted}; }
QComboBox::drop-down { border: none; width: 20px; subcontrol-origin: padding;
  subcontrol-position: center right; }
QComboBox::down-arrow { image: {chevronDown}; width: 14px; height: 14px; }
QComboBox::down-arrow:disabled { image: {chevronDownDisabled}; }
QComboBox QAbstractItemView { background-color: {popover}; color: {popoverForeground};
  border: 1px solid {border}; outline: 0; padding: 4px;
  selection-background-color: {accent}; selection-color: {accentForeground}; }

QMenu { background-color: {popover}; color: {popoverForeground}; border: 1px solid {border};
  border-radius: {radiusField}px; padding: 4px; }
QMenu::item { padding: 6px 12px; border-radius: {radiusSmall}px; }
QMenu::item:selected { background-color: {accent}; color: {accentForeground}; }
QMenu::item:disabled { color: {mutedForeground}; }
QMenu::separator { height: 1px; background: {border}; margin: 4px 0px; }

QScrollBar:vertical { background: transparent; width: 10px; margin: 0px; }
QScrollBar:horizontal { background: transparent; height: 10px; margin: 0px; }
QScrollBar::handle:vertical { background: {scrollHandle}; border-radius: 4px; min-height: 24px;
  margin: 1px; }
QScrollBar::handle:horizontal { background: {scrollHandle}; border-radius: 4px; min-width: 24px;
  margin: 1px; }
QScrollBar::handle:hover { background: {ring}; }
QScrollBar::add-line, QScrollBar::sub-line { width: 0px; height: 0px; }
QScrollBar::add-page, QScrollBar::sub-page { background: none; }

QSplitter::handle { background-color: {border}; }

QFrame#toast { background-color: {popover}; color: {popoverForeground};
  border: 1px solid {border}; border-radius: {radius}px; }
QFrame#toast QLabel { color: {popoverForeground}; }
QLabel#toastTitle { font-weight: 500; }

QFrame#appHeader { background-color: {background}; border: none;
  border-bottom: 1px solid {border}; }
QLabel#appIcon { background-color: {primary}; border-radius: {radiusField}px; }
QLabel#appName { font-size: 16px; font-weight: 600; }
QLabel#keyCap { background-color: {muted}; color: {foreground}; border: 1px solid {border};
  border-radius: {radiusSmall}px; padding: 1px 6px; font-size: 12px; }
QLabel#paneTitle { font-weight: 600; }
QLabel#streamingBadge { background-color: {primary}; color: {primaryForeground};
  border-radius: 8px; padding: 1px 8px; font-size: 11px; font-weight: 500; }
QLabel#unsavedDot { background-color: {attention}; border-radius: 3px; }
QLabel#unsavedWord { color: {mutedForeground}; font-size: 12px; }
QSplitter#workspacePanes::handle { background-color: transparent; }
QPushButton#mainAction { border-radius: 22px; padding: 0px; }
QPushButton#compareAction { border-radius: 16px; padding: 0px; }
QFrame#comparisonColumn { background-color: {card}; border: 1px solid {border};
  border-radius: {radius}px; }
QPushButton#skillGenerate { border-radius: 26px; padding: 0px; }
QFrame#modeSwitch { background-color: {muted}; border: none; border-radius: {radiusField}px; }
QFrame#modeSwitch QToolButton { padding: 4px 10px; color: {mutedForeground}; }
QFrame#modeSwitch QToolButton:checked { background-color: {primary}; color: {primaryForeground}; }
QFrame#skillWarnings { background-color: {muted}; border: 1px solid {border};
  border-radius: {radiusField}px; }
QLabel#fieldLabel { font-size: 13px; font-weight: 500; }
QFrame#versionChip { background-color: transparent; border: 1px solid {border};
  border-radius: {radiusField}px; }
QFrame#versionChip:hover { background-color: {accent}; }
QFrame#versionChip[selected="true"] { background-color: {primary}; border-color: {primary}; }
QFrame#versionChip QToolButton { border: none; padding: 3px 4px; background: transparent; }
QFrame#versionChip QToolButton#versionChipButton { font-weight: 500; }
QFrame#versionChip[selected="true"] QToolButton { color: {primaryForeground}; }
QScrollArea#versionChips, QScrollArea#versionChips > QWidget > QWidget {
  background: transparent; }
QFrame#versionsBar { border-top: 1px solid {border}; }
QFrame#hoverCard { background-color: {popover}; color: {popoverForeground};
  border: 1px solid {border}; border-radius: {radius}px; }
QFrame#hoverCard QLabel { color: {popoverForeground}; }
QFrame#hoverCard QLabel[muted="true"] { color: {mutedForeground}; }
QLabel#cardHeading { font-weight: 600; font-size: 15px; }
QLabel#cardSubheading { font-weight: 600; }
QLabel#badge { background-color: {secondary}; color: {secondaryForeground};
  border-radius: {radiusSmall}px; padding: 2px 8px; font-size: 11px; font-weight: 500; }
QFrame#templatePopup { background-color: {popover}; border: 1px solid {border};
  border-radius: {radiusField}px; }
QListWidget#templateList { background-color: transparent; color: {popoverForeground};
  border: none; outline: 0; }
QListWidget#templateList::item { padding: 0px 8px; border-radius: {radiusSmall}px; }
QListWidget#templateList::item:hover, QListWidget#templateList::item:selected {
  background-color: {accent}; color: {accentForeground}; }
QFrame#tagMenu { background-color: {popover}; color: {popoverForeground};
  border: 1px solid {border}; border-radius: {radiusField}px; }
QFrame#tagMenu QLabel { color: {popoverForeground}; }
QLabel#tagMenuLabel { font-size: 12px; font-weight: 600; padding: 2px 8px; }
QListWidget#tagMenuList { background-color: transparent; border: none; outline: 0; }
QToolButton#tagSwatch { padding: 0px; border-radius: 13px; }
QWidget#tagChip QToolButton { border: none; padding: 0px; background: transparent; }
QLabel#stickyHeader { background-color: {popover}; color: {mutedForeground};
  font-size: 12px; font-weight: 600; padding: 0px 8px; }
QFrame#errorDetails { background-color: {muted}; border: 1px solid {border};
  border-radius: {radiusField}px; }
QFrame#errorDetails QPlainTextEdit { background-color: transparent; border: none;
  padding: 0px; }
QLabel#smallText { font-size: 12px; }

QPushButton#themeOption { text-align: left; padding: 10px 12px; }
QPushButton#themeOption QLabel { color: {primaryForeground}; }
QPushButton#themeOption QLabel#themeOptionDescription { color: {primaryForegroundDim};
  font-size: 12px; }
QPushButton#themeOption[variant="outline"] QLabel { color: {foreground}; }
QPushButton#themeOption[variant="outline"]:hover QLabel { color: {accentForeground}; }
QPushButton#themeOption[variant="outline"] QLabel#themeOptionDescription {
  color: {mutedForeground}; }

QWidget#historySidebar { background-color: {sidebar}; color: {sidebarForeground};
  border-right: 1px solid {sidebarBorder}; }
QWidget#historySidebar QListView { background: transparent; border: none; outline: 0; }
QLabel#sidebarAppIcon { background-color: {primary}; border-radius: 6px; }
QLabel#sidebarAppName { font-size: 15px; font-weight: 600; }
QLabel#sidebarHeading { font-size: 13px; font-weight: 600; }
QLabel#sidebarViewHeading { font-size: 14px; font-weight: 600; }
QFrame#sidebarRule { background-color: {sidebarBorder}; margin: 0px 12px; }
QFrame#sidebarFooter { border-top: 1px solid {sidebarBorder}; }
QFrame#sidebarRail { background-color: {sidebar}; color: {sidebarForeground};
  border-right: 1px solid {sidebarBorder}; }
QWidget#historySidebar QPushButton[align="left"] { text-align: left; padding: 7px 10px; }
QFrame#folderDeleteWarning { background-color: {destructiveTint}; border: 1px solid {destructive};
  border-radius: {radiusField}px; }
QLabel#warningText { color: {destructive}; font-weight: 500; }
)CSS";

// A symbol as the sheet's image value; without its file, no image at all.
QString symbol(const QString &name, const QColor &color) {
    // The quotes keep a path with spaces or brackets together as one url value. The word "none"
    // keeps the declaration well formed when the path is empty, where "image: ;" would have no
    // value at all.
    const QString path = StyleImages::lucide(name, color);
    return path.isEmpty() ? QStringLiteral("none") : QStringLiteral("url(\"%1\")").arg(path);
}

// Serves the normal and the disabled combo box arrow, which differ only in the colour passed in.
QString chevron(const QColor &color) {
    return symbol(QStringLiteral("chevron-down"), color);
}

// An opaque colour between two, for images, which take no translucent tint.
QColor halfway(const QColor &a, const QColor &b) {
    // Averages each channel and ignores the alpha of both inputs; the result is opaque. For the
    // disabled arrow of the light theme, #737373 and #ffffff give (115 + 255) / 2 = 185 per
    // channel, which is #b9b9b9.
    return QColor::fromRgbF((a.redF() + b.redF()) / 2, (a.greenF() + b.greenF()) / 2,
                            (a.blueF() + b.blueF()) / 2);
}

// Multiplies the alpha the colour already has instead of replacing it, so a translucent role gets
// fainter still. The dark input colour has alpha 38 of 255; at 0.3 that becomes about 11, while
// setting 0.3 outright would give about 76 and a much brighter field. The colour is taken by
// value, so the palette itself is not changed.
QColor withAlpha(QColor color, qreal alpha) {
    color.setAlphaF(color.alphaF() * alpha);
    return color;
}

} // namespace

// Gives "#rrggbb" for an opaque colour and rgba() for the rest, because the HexRgb form drops the
// alpha. The fourth number is the alpha on the scale of 0 to 255 that Qt style sheets accept, not
// the 0 to 1 of web CSS: the dark border comes out as "rgba(255, 255, 255, 26)".
QString ThemeStyleSheet::cssColor(const QColor &color) {
    if (color.alpha() == 255)
        return color.name(QColor::HexRgb);
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(color.alpha());
}

// Needs a running GUI application, because it asks QFontDatabase for the fixed-width font;
// ThemeManager calls it only once it has found a QApplication. Each placeholder in the template
// needs an entry in the table below. Not every palette role has one: sidebarPrimary, sidebarAccent
// and sidebarRing are absent, so a rule that starts to use them needs a new entry as well.
QString ThemeStyleSheet::build(const ThemePalette &p) {
    // Decides the two values that no single role gives for both themes: the attention colour,
    // which sits at a different chart index in each, and the field background, which is a faded
    // input colour in the dark theme and the plain background in the light one.
    const bool dark = p.theme == EffectiveTheme::Dark;
    // Keys are the placeholder names without their braces, and they are case-sensitive. Hover,
    // disabled and dim shades are the base role at reduced alpha, so they follow a palette change
    // by themselves and let the surface behind show through: in the light theme
    // primaryForegroundDim is #fafafa at 0.8, written "rgba(250, 250, 250, 204)". The radii step
    // down from the palette's radius, so 10 gives 10, 8 and 6; a radius below 4 would make the
    // smallest negative. ThemeManager gives the focus ring the same "radius - 2" as radiusField,
    // so the two have to change together.
    const QHash<QString, QString> values{
        {QStringLiteral("background"), cssColor(p.background)},
        {QStringLiteral("foreground"), cssColor(p.foreground)},
        {QStringLiteral("card"), cssColor(p.card)},
        {QStringLiteral("cardForeground"), cssColor(p.cardForeground)},
        {QStringLiteral("popover"), cssColor(p.popover)},
        {QStringLiteral("popoverForeground"), cssColor(p.popoverForeground)},
        {QStringLiteral("primary"), cssColor(p.primary)},
        {QStringLiteral("primaryForeground"), cssColor(p.primaryForeground)},
        {QStringLiteral("primaryHover"), cssColor(withAlpha(p.primary, 0.9))},
        {QStringLiteral("primaryDisabled"), cssColor(withAlpha(p.primary, 0.5))},
        {QStringLiteral("primaryForegroundDisabled"),
         cssColor(withAlpha(p.primaryForeground, 0.7))},
        {QStringLiteral("primaryForegroundDim"), cssColor(withAlpha(p.primaryForeground, 0.8))},
        {QStringLiteral("secondary"), cssColor(p.secondary)},
        {QStringLiteral("secondaryForeground"), cssColor(p.secondaryForeground)},
        {QStringLiteral("muted"), cssColor(p.muted)},
        {QStringLiteral("mutedForeground"), cssColor(p.mutedForeground)},
        {QStringLiteral("accent"), cssColor(p.accent)},
        {QStringLiteral("accentForeground"), cssColor(p.accentForeground)},
        {QStringLiteral("destructive"), cssColor(p.destructive)},
        {QStringLiteral("border"), cssColor(p.border)},
        {QStringLiteral("input"), cssColor(p.input)},
        {QStringLiteral("ring"), cssColor(p.ring)},
        {QStringLiteral("success"), cssColor(p.success)},
        {QStringLiteral("sidebar"), cssColor(p.sidebar)},
        {QStringLiteral("sidebarForeground"), cssColor(p.sidebarForeground)},
        {QStringLiteral("sidebarBorder"), cssColor(p.sidebarBorder)},
        {QStringLiteral("destructiveTint"), cssColor(withAlpha(p.destructive, 0.1))},
        {QStringLiteral("destructiveHover"), cssColor(withAlpha(p.destructive, 0.9))},
        // Disabled, the destructive button fades like the others, so an unticked
        // confirmation reads as "not yet" instead of a click that does nothing.
        {QStringLiteral("destructiveDisabled"), cssColor(withAlpha(p.destructive, 0.35))},
        {QStringLiteral("destructiveForegroundDisabled"), cssColor(QColor(255, 255, 255, 150))},
        // An unticked box is outlined in the muted text colour, visible on either theme.
        {QStringLiteral("checkBorder"), cssColor(p.mutedForeground)},
        {QStringLiteral("checkMark"), symbol(QStringLiteral("check"), p.primaryForeground)},
        // Amber from the chart colours, for the unsaved mark.
        {QStringLiteral("attention"), cssColor(dark ? p.chart[2] : p.chart[3])},
        // Fields are transparent in the light theme and faintly lifted in the dark one.
        {QStringLiteral("fieldBackground"),
         dark ? cssColor(withAlpha(p.input, 0.3)) : cssColor(p.background)},
        {QStringLiteral("selection"), cssColor(withAlpha(p.ring, 0.4))},
        {QStringLiteral("scrollHandle"), cssColor(p.input)},
        {QStringLiteral("radius"), QString::number(p.radius)},
        {QStringLiteral("radiusField"), QString::number(p.radius - 2)},
        {QStringLiteral("radiusSmall"), QString::number(p.radius - 4)},
        {QStringLiteral("chevronDown"), chevron(p.mutedForeground)},
        {QStringLiteral("chevronDownDisabled"), chevron(halfway(p.mutedForeground, p.background))},
        {QStringLiteral("monospace"), QFontDatabase::systemFont(QFontDatabase::FixedFont).family()},
    };

    // The template is read one byte per character, so it has to stay within Latin-1; text beyond
    // ASCII saved as UTF-8 would come out garbled. The order of its rules counts too: between
    // equally specific selectors the later one wins. QPushButton:hover and QPushButton:focus both
    // set the border colour, and because the focus rule comes second, a focused button under the
    // mouse keeps its ring colour.
    QString sheet = QString::fromLatin1(kTemplate);
    // Matches letters directly enclosed by braces. A rule's own block has a space after its
    // opening brace and so does not match, while the {role} inside it does. A name with a digit,
    // hyphen or underscore would never be found. Being static, the pattern is compiled once and
    // reused at each theme change.
    static const QRegularExpression placeholder(QStringLiteral("\\{([A-Za-z]+)\\}"));
    QString result;
    // Only a hint to avoid repeated growth, as many values are longer than their placeholders; a
    // longer result still fits, at the cost of a reallocation.
    result.reserve(sheet.size() + 1024);
    // End of the part of the template already handled: everything before this position is in the
    // result, with its values filled in.
    qsizetype last = 0;
    // Matches are looked for in the template and not in the growing result. Inserted text is
    // therefore never scanned again, so braces in an image path or a font name stay as they are,
    // and match positions stay valid however long the values are. For "color: {ring};" in the
    // light theme, the match covers positions 7 to 12: "color: " is copied, "#a1a1a1" is added,
    // the position moves to 13, and the ";" is left for the next copy.
    for (auto it = placeholder.globalMatch(sheet); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        // Capture 1 is the bare name, without the braces.
        const auto found = values.constFind(match.captured(1));
        // Skipping leaves the position where it was, so the unmatched text is copied unchanged
        // together with the next piece. A misspelt role is thus not reported here but reaches Qt
        // still in its braces.
        if (found == values.constEnd())
            continue; // a literal brace block such as "QLabel { ... }"
        // Copies the plain text between the previous replacement and this one; the view avoids a
        // temporary string for each piece.
        result += QStringView(sheet).mid(last, match.capturedStart() - last);
        result += *found;
        // Moves past the closing brace, and only after a replacement, so that no text is lost or
        // copied twice.
        last = match.capturedEnd();
    }
    // The text after the last placeholder, which includes the closing brace of the final rule. Had
    // nothing been replaced, the position would still be 0 and this would copy the whole template.
    result += QStringView(sheet).mid(last);
    return result;
}

} // namespace quilltide
