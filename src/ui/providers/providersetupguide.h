#pragma once

#include "model/records.h"
#include "ui/theme/themepalette.h"

#include <QUrl>
#include <QWidget>

#include <qcoro/qcorotask.h>

class QLabel;
class QPushButton;

class QScrollArea;

namespace quilltide {

class HostServices;

// Shown in the workspace body instead of the editors while the active provider cannot be
// used: four steps to a free gateway key, links to the gateway's pages, and a button that asks
// for the provider settings.
class ProviderSetupGuide final : public QWidget {
    Q_OBJECT
public:
    // A page of the gateway's site behind one of the guide's buttons.
    struct GuideLink {
        QString label;
        QString icon;
        QUrl url;
    };

    // `host` is null outside the host; the links then only log that they cannot open.
    // Styled for `palette` from the start: each restyle costs a pass over all its widgets.
    explicit ProviderSetupGuide(HostServices *host, QWidget *parent = nullptr,
                                const ThemePalette &palette = ThemePalette::dark());

    // Whether the active provider can be used: ollama always, any other once it has a key.
    // (A gateway with an empty address still counts: refining then simply does not start.)
    static bool providerUsable(const AppSettings &settings);
    // The four link buttons' pages, in the order the steps show them.
    static QList<GuideLink> links();

    void setPalette(const ThemePalette &palette);

    QString heading() const;
    QStringList stepTitles() const;
    // The steps' texts without their emphasis.
    QStringList stepTexts() const;
    QList<QPushButton *> linkButtons() const { return m_linkButtons; }
    QPushButton *configureButton() const { return m_configure; }
    // Without step numbers, with narrow margins and a bare button: a narrow workspace column
    // still shows every line whole.
    void setCompact(bool compact);
    bool isCompact() const { return m_compact; }

Q_SIGNALS:
    // "Configure AI Provider & Models": the provider settings dialog should open.
    void configureRequested();

private:
    void applyStyle();
    void openLink(int index);
    // Static: the guide may be gone when the opener answers.
    static QCoro::Task<> openInBrowser(HostServices *host, QUrl url);

    HostServices *m_host;
    ThemePalette m_palette = ThemePalette::dark();
    QLabel *m_badge;
    QLabel *m_heading;
    QList<QLabel *> m_stepNumbers;
    QList<QLabel *> m_stepTitles;
    QList<QLabel *> m_stepTexts;
    QList<QWidget *> m_rules;
    QList<QPushButton *> m_linkButtons;
    QPushButton *m_configure;
    QLayout *m_columnLayout = nullptr;
    QLayout *m_boxLayout = nullptr;
    QScrollArea *m_scroll = nullptr;
    bool m_compact = false;
};

} // namespace quilltide
