/*
 * Builds one choice from child labels laid out inside a push button that has no text of its own.
 * Text colours come from the style sheet through the object names and the variant property, while
 * the icon and check mark are painted once, in a colour taken from the palette passed in. With no
 * button text to measure, both size hints come from the layout.
 */
#include "ui/theme/themeoptionbutton.h"

#include "ui/widgets/svgicons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace quilltide {

namespace {

constexpr int kIconSize = 16;

// The parent must not be null: its device pixel ratio goes into the pixmap request.
QLabel *iconLabel(const QString &name, const QColor &color, QWidget *parent) {
    auto *label = new QLabel(parent);
    label->setFixedSize(kIconSize, kIconSize);
    label->setPixmap(
        SvgIcons::pixmap(SvgIcons::lucide(name), color, kIconSize, parent->devicePixelRatioF()));
    return label;
}

} // namespace

ThemeOptionButton::ThemeOptionButton(ThemePreference preference, const QString &iconName,
                                     const QString &name, const QString &description, bool current,
                                     const ThemePalette &palette, QWidget *parent)
    : QPushButton(parent)
    , m_preference(preference)
    , m_current(current) {
    setObjectName(QStringLiteral("themeOption"));
    // Of these two, only "outline" has style rules of its own; "primary" gets the plain
    // QPushButton rules.
    setProperty("variant", current ? QStringLiteral("primary") : QStringLiteral("outline"));
    setAccessibleName(name);
    setAccessibleDescription(description);
    setCheckable(false);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    // Matches the label colours of the style sheet, which cannot recolour a finished pixmap.
    const QColor ink = current ? palette.primaryForeground : palette.foreground;
    m_name = new QLabel(name, this);
    m_name->setObjectName(QStringLiteral("themeOptionName"));
    m_description = new QLabel(description, this);
    m_description->setObjectName(QStringLiteral("themeOptionDescription"));
    m_check = iconLabel(QStringLiteral("check"), ink, this);
    m_check->setObjectName(QStringLiteral("themeOptionCheck"));
    // A hidden label takes no room in the row, so the texts can use its space.
    m_check->setVisible(current);

    auto *texts = new QVBoxLayout;
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(2);
    texts->addWidget(m_name);
    texts->addWidget(m_description);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(12);
    row->addWidget(iconLabel(iconName, ink, this), 0, Qt::AlignVCenter);
    row->addLayout(texts, 1);
    row->addWidget(m_check, 0, Qt::AlignVCenter);

    // The labels are decoration: clicks belong to the button.
    for (QLabel *label : findChildren<QLabel *>())
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
}

QString ThemeOptionButton::name() const {
    return m_name->text();
}

QString ThemeOptionButton::description() const {
    return m_description->text();
}

QSize ThemeOptionButton::sizeHint() const {
    // At least 280 wide; the zero leaves the height to the layout, so 210 by 54 becomes 280 by 54.
    return layout()->sizeHint().expandedTo(QSize(280, 0));
}

QSize ThemeOptionButton::minimumSizeHint() const {
    return layout()->minimumSize();
}

} // namespace quilltide
