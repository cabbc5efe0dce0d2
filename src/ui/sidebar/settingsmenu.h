#pragma once

#include "ui/theme/themepalette.h"

#include <QMenu>
#include <QUrl>

namespace quilltide {

class AppStore;

// The sidebar's Settings menu, opened above its button. populate() lays the entries out in
// their fixed order each time the menu opens, so entries that depend on the state (Clear
// History) come and go, and a new entry is added in that one place.
class SettingsMenu final : public QMenu {
    Q_OBJECT
public:
    static constexpr int kWidth = 192;

    // The maker's pages the menu opens.
    static QUrl testimonialUrl() {
        return QUrl(QStringLiteral("https://quilltide.app/testimonials"));
    }
    static QUrl websiteUrl() { return QUrl(QStringLiteral("https://quilltide.app")); }
    static QUrl feedbackUrl() { return QUrl(QStringLiteral("https://quilltide.app/feedback")); }

    SettingsMenu(const AppStore &store, QWidget *parent = nullptr);

    // "Loading..." until the host answers, then its version or "Unknown".
    void setVersionText(const QString &text);
    QString versionEntryText() const;
    void setPalette(const ThemePalette &palette);
    // The entry with this text, if the menu shows it now.
    QAction *entry(const QString &text) const;
    // Rebuilds the entries; runs before each opening.
    void populate();

Q_SIGNALS:
    // "Global Hotkey": the settings dialog.
    void settingsRequested();
    void themeRequested();
    void templatesRequested();
    void analyticsRequested();
    // "Export History…": the export dialog with its folder picker.
    void exportHistoryRequested();
    void updateCheckRequested();
    void clearHistoryRequested();
    // `failureLine` starts the error log line when the address cannot be opened.
    void linkRequested(const QUrl &url, const QString &failureLine);

private:
    QAction *addEntry(const QString &text, const QString &iconName, const QColor &colour = {});

    const AppStore &m_store;
    ThemePalette m_palette;
    QString m_version = QStringLiteral("Loading...");
};

} // namespace quilltide
