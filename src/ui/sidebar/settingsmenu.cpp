/*
 * Fills a menu whose choosable entries only emit signals for others to act on. populate() clears
 * the menu and rebuilds it from the store's history, the palette and the version text; it runs in
 * the constructor, before each opening and after a palette change. A pointer got from entry()
 * therefore lasts only until the next rebuild and has to be looked up again.
 */
#include "ui/sidebar/settingsmenu.h"

#include "storage/appstore.h"
#include "ui/widgets/svgicons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QWidgetAction>

namespace quilltide {

SettingsMenu::SettingsMenu(const AppStore &store, QWidget *parent)
    : QMenu(parent)
    , m_store(store)
    , m_palette(ThemePalette::dark()) {
    setObjectName(QStringLiteral("settingsMenu"));
    setAccessibleName(QStringLiteral("Settings"));
    setFixedWidth(kWidth);
    setToolTipsVisible(true);
    connect(this, &QMenu::aboutToShow, this, &SettingsMenu::populate);
    // Filled at once, so that entry() finds the entries before the menu has ever been opened.
    populate();
}

void SettingsMenu::setVersionText(const QString &text) {
    m_version = text;
    // A menu on screen is not rebuilt under the pointer; it keeps the old text until its next
    // opening, when aboutToShow runs populate().
    if (!isVisible())
        populate();
}

QString SettingsMenu::versionEntryText() const {
    return QStringLiteral("Version ") + m_version;
}

void SettingsMenu::setPalette(const ThemePalette &palette) {
    m_palette = palette;
    // Icons get their colours when they are made, so a new palette needs new entries.
    populate();
}

QAction *SettingsMenu::entry(const QString &text) const {
    // The whole text has to match, including the ellipsis character in "Export History…".
    for (QAction *action : actions())
        if (action->text() == text)
            return action;
    // Reached for Clear History, for instance, when the menu was built with an empty history.
    return nullptr;
}

QAction *SettingsMenu::addEntry(const QString &text, const QString &iconName,
                                const QColor &colour) {
    // An invalid colour, which is what the default argument gives, selects the palette's normal
    // popover colour.
    QAction *action =
        addAction(SvgIcons::icon(SvgIcons::lucide(iconName),
                                 colour.isValid() ? colour : m_palette.popoverForeground),
                  text);
    return action;
}

void SettingsMenu::populate() {
    // clear() deletes the actions this menu owns and their connections with them, so repeated
    // rebuilds do not pile up entries or signals.
    clear();
    // Display order; separators fall between groups.
    connect(addEntry(QStringLiteral("Global Hotkey"), QStringLiteral("settings")),
            &QAction::triggered, this, &SettingsMenu::settingsRequested);
    connect(addEntry(QStringLiteral("Theme"), QStringLiteral("palette")), &QAction::triggered, this,
            &SettingsMenu::themeRequested);
    addSeparator();
    connect(addEntry(QStringLiteral("Prompt Templates"), QStringLiteral("file-text")),
            &QAction::triggered, this, &SettingsMenu::templatesRequested);
    connect(addEntry(QStringLiteral("Analytics"), QStringLiteral("chart-column")),
            &QAction::triggered, this, &SettingsMenu::analyticsRequested);
    connect(addEntry(QStringLiteral("Export History…"), QStringLiteral("download")),
            &QAction::triggered, this, &SettingsMenu::exportHistoryRequested);
    addSeparator();

    // Shown in the normal colour although it cannot be chosen.
    auto *version = new QWidgetAction(this);
    auto *row = new QWidget(this);
    row->setObjectName(QStringLiteral("versionEntry"));
    auto *icon = new QLabel(row);
    icon->setPixmap(SvgIcons::pixmap(SvgIcons::lucide(QStringLiteral("info")),
                                     m_palette.popoverForeground, 16, devicePixelRatioF()));
    auto *label = new QLabel(row);
    // The text may take 192 - 64 = 128 pixels. The margins (12 + 12), the icon (16) and the
    // spacing (8) use 48 of the 64, which leaves 16 to spare. A longer text is cut, so the tooltip
    // and the accessible name carry it in full.
    label->setText(
        label->fontMetrics().elidedText(versionEntryText(), Qt::ElideRight, kWidth - 64));
    label->setToolTip(versionEntryText());
    label->setAccessibleName(versionEntryText());
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(12, 6, 12, 6);
    layout->setSpacing(8);
    layout->addWidget(icon);
    layout->addWidget(label, 1);
    version->setDefaultWidget(row);
    // The row widget shows the version; the action's own text is set so that entry() can find it.
    version->setText(versionEntryText());
    version->setEnabled(false);
    addAction(version);
    connect(addEntry(QStringLiteral("Check for Updates"), QStringLiteral("download")),
            &QAction::triggered, this, &SettingsMenu::updateCheckRequested);
    addSeparator();

    // The separator belongs to the condition too: without the entry, it would directly follow the
    // one above.
    if (!m_store.state().history.isEmpty()) {
        connect(addEntry(QStringLiteral("Clear History"), QStringLiteral("trash-2"),
                         m_palette.destructive),
                &QAction::triggered, this, &SettingsMenu::clearHistoryRequested);
        addSeparator();
    }
    connect(addEntry(QStringLiteral("Add Testimonial"), QStringLiteral("star")),
            &QAction::triggered, this, [this] {
                Q_EMIT linkRequested(testimonialUrl(),
                                     QStringLiteral("Failed to open testimonial link:"));
            });
    connect(addEntry(QStringLiteral("Visit Website"), QStringLiteral("external-link")),
            &QAction::triggered, this, [this] {
                Q_EMIT linkRequested(websiteUrl(), QStringLiteral("Failed to open website link:"));
            });
    connect(addEntry(QStringLiteral("Send Feedback"), QStringLiteral("message-square")),
            &QAction::triggered, this, [this] {
                Q_EMIT linkRequested(feedbackUrl(),
                                     QStringLiteral("Failed to open feedback link:"));
            });
}

} // namespace quilltide
