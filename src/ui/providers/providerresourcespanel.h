#pragma once

#include "model/records.h"
#include "providers/resourcelinks.h"
#include "ui/theme/themepalette.h"

#include <QFrame>
#include <QPointer>
#include <QUrl>

#include <qcoro/qcorotask.h>

class QLabel;
class QPropertyAnimation;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace quilltide {

class HostServices;

// The side panel of documentation, key and pricing links for one provider. It slides in from
// the right edge of its parent, over whatever the parent shows, and opens links in the
// default browser through the host.
class ProviderResourcesPanel final : public QFrame {
    Q_OBJECT
public:
    // `parent` (required) is the widget it slides over. `host` is null outside the host; links
    // then fail to open (and say so in the log).
    ProviderResourcesPanel(HostServices *host, QWidget *parent);

    void setPalette(const ThemePalette &palette);

    // Fills the panel with the provider's links and slides it in.
    void showFor(ProviderId provider);
    void closePanel();
    bool isOpen() const { return m_open; }

    ProviderId provider() const { return m_provider; }
    // "Openai Resources": the provider id with only its first letter in upper case.
    static QString titleFor(ProviderId provider);
    QString title() const;
    // The category headings in panel order, as written (the panel shows them in capitals).
    QStringList headings() const;
    QList<QPushButton *> linkButtons() const { return m_linkButtons; }
    QToolButton *closeButton() const { return m_close; }
    QString noteText() const;
    // The id of the link being opened, "" when none is.
    QString openingLinkId() const { return m_openingLinkId; }

Q_SIGNALS:
    void closed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void rebuildLinks();
    void openLink(int index);
    void finishOpening();
    void setLinksEnabled(bool enabled);
    void applyStyle();
    QRect openGeometry() const;
    QRect closedGeometry() const;
    // Static: the panel may be gone when the opener answers.
    static QCoro::Task<> openInBrowser(QPointer<ProviderResourcesPanel> panel, HostServices *host,
                                       QUrl url);

    HostServices *m_host;
    ThemePalette m_palette = ThemePalette::dark();
    ProviderId m_provider = ProviderId::openai;
    bool m_open = false;
    QString m_openingLinkId;
    QLabel *m_icon;
    QLabel *m_title;
    QToolButton *m_close;
    QWidget *m_links;
    QVBoxLayout *m_linksLayout;
    QLabel *m_note;
    QList<ProviderResourceLink> m_linkList;
    QList<QPushButton *> m_linkButtons;
    QList<QLabel *> m_headings;
    QPropertyAnimation *m_slide;
};

} // namespace quilltide
