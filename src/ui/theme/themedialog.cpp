/*
 * Shows the appearance choices as a column of buttons built from one constant table. The manager's
 * preference is read once, at construction, to mark the current choice and give it the focus. A
 * click passes its option to ThemeManager::setPreference and then accepts the dialog, so the new
 * theme is in place before the dialog closes.
 */
#include "ui/theme/themedialog.h"

#include "ui/theme/thememanager.h"
#include "ui/theme/themeoptionbutton.h"

#include <QLabel>
#include <QVBoxLayout>

namespace quilltide {

namespace {

struct Option {
    ThemePreference preference;
    const char *name;
    const char *icon;
    const char *description;
};

// Table order is the order of the buttons from top to bottom.
constexpr Option kOptions[] = {
    {ThemePreference::Light, "Light", "sun", "A clean, bright appearance"},
    {ThemePreference::Dark, "Dark", "moon", "Easy on the eyes in low light"},
    {ThemePreference::System, "System", "monitor", "Follows your system preference"},
};

} // namespace

ThemeDialog::ThemeDialog(ThemeManager &themes, QWidget *parent)
    : QDialog(parent)
    , m_themes(themes) {
    setObjectName(QStringLiteral("themeDialog"));
    setWindowTitle(QStringLiteral("Theme"));
    setAccessibleName(QStringLiteral("Theme"));
    setAccessibleDescription(QStringLiteral("Choose your preferred appearance."));
    setModal(true);

    auto *title = new QLabel(QStringLiteral("Theme"), this);
    title->setObjectName(QStringLiteral("dialogTitle"));
    auto *description = new QLabel(QStringLiteral("Choose your preferred appearance."), this);
    description->setObjectName(QStringLiteral("dialogDescription"));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(8);
    layout->addWidget(title);
    layout->addWidget(description);
    layout->addSpacing(8);

    const ThemePreference current = m_themes.preference();
    for (const Option &option : kOptions) {
        auto *button = new ThemeOptionButton(
            option.preference, QString::fromLatin1(option.icon), QString::fromLatin1(option.name),
            QString::fromLatin1(option.description), option.preference == current,
            m_themes.palette(), this);
        // For the current preference setPreference returns at once, so clicking the highlighted
        // button just closes the dialog.
        connect(button, &QPushButton::clicked, this, [this, preference = option.preference] {
            m_themes.setPreference(preference);
            accept();
        });
        layout->addWidget(button);
    }
    // Null if the table has no row for the current preference; the dialog then keeps its default
    // focus.
    if (auto *currentButton = optionButton(current))
        currentButton->setFocus();
}

// Searches the child buttons, so the dialog keeps no list of them; null when none carries the
// preference.
ThemeOptionButton *ThemeDialog::optionButton(ThemePreference preference) const {
    const auto buttons = findChildren<ThemeOptionButton *>();
    for (ThemeOptionButton *button : buttons) {
        if (button->preference() == preference)
            return button;
    }
    return nullptr;
}

} // namespace quilltide
