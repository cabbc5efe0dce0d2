/*
 * Slides a panel of link buttons over its parent and opens one link at a time in the browser. The
 * m_open flag states where the panel is heading, not whether it is visible; the slide, its
 * finished handler and the resize filter all read it. Links are rebuilt from scratch on a change
 * of provider or palette, with buttons tied to their links by index. A click runs openLink, which
 * locks the buttons, then the coroutine openInBrowser, which unlocks them through finishOpening if
 * the panel still exists.
 */
#include "ui/providers/providerresourcespanel.h"

#include "host/error.h"
#include "host/hostservices.h"
#include "host/logging.h"
#include "ui/theme/themestylesheet.h"
#include "ui/widgets/svgicons.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace quilltide {

namespace {

constexpr int kPanelWidth = 340;
constexpr int kSlideMs = 200;
constexpr int kIconSize = 16;

QString iconName(ResourceIcon icon) {
    switch (icon) {
    case ResourceIcon::globe:
        return QStringLiteral("globe");
    case ResourceIcon::key:
        return QStringLiteral("key-round");
    case ResourceIcon::book:
        return QStringLiteral("book-open");
    case ResourceIcon::dollar:
        return QStringLiteral("dollar-sign");
    case ResourceIcon::code:
        return QStringLiteral("code-xml");
    }
    return QStringLiteral("globe");
}

QPixmap lucidePixmap(const QString &name, const QColor &color, const QWidget *widget,
                     int size = kIconSize) {
    return SvgIcons::pixmap(SvgIcons::lucide(name), color, size, widget->devicePixelRatioF());
}

} // namespace

ProviderResourcesPanel::ProviderResourcesPanel(HostServices *host, QWidget *parent)
    : QFrame(parent)
    , m_host(host)
    , m_icon(new QLabel(this))
    , m_title(new QLabel(this))
    , m_close(new QToolButton(this))
    , m_links(new QWidget(this))
    , m_linksLayout(new QVBoxLayout(m_links))
    , m_note(new QLabel(this))
    , m_slide(new QPropertyAnimation(this, "geometry", this)) {
    setObjectName(QStringLiteral("resourcesPanel"));
    setAccessibleName(QStringLiteral("Provider resources"));
    setAttribute(Qt::WA_StyledBackground, true);

    m_icon->setFixedSize(20, 20);
    m_title->setObjectName(QStringLiteral("cardHeading"));
    m_close->setAccessibleName(QStringLiteral("Close resources"));
    m_close->setToolTip(QStringLiteral("Close"));
    m_close->setAutoRaise(true);
    auto *subtitle = new QLabel(QStringLiteral("Documentation, models, and dashboard"), this);
    subtitle->setProperty("muted", true);

    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(8);
    titleRow->addWidget(m_icon, 0, Qt::AlignVCenter);
    titleRow->addWidget(m_title, 1, Qt::AlignVCenter);
    titleRow->addWidget(m_close, 0, Qt::AlignTop);

    m_linksLayout->setContentsMargins(0, 0, 0, 0);
    m_linksLayout->setSpacing(6);

    m_note->setText(
        QStringLiteral("\U0001F4A1 Links open in your default browser. Keep API keys secure."));
    m_note->setObjectName(QStringLiteral("smallText"));
    m_note->setProperty("muted", true);
    m_note->setWordWrap(true);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(8);
    layout->addLayout(titleRow);
    layout->addWidget(subtitle);
    layout->addSpacing(12);
    layout->addWidget(m_links);
    layout->addStretch(1);
    layout->addWidget(m_note);

    connect(m_close, &QToolButton::clicked, this, &ProviderResourcesPanel::closePanel);
    m_slide->setDuration(kSlideMs);
    m_slide->setEasingCurve(QEasingCurve::OutCubic);
    // This runs at the end of a slide in either direction, and the flag tells them apart. The
    // panel has to stay visible while sliding out, so hiding waits until here.
    connect(m_slide, &QPropertyAnimation::finished, this, [this] {
        if (!m_open)
            hide();
    });
    // The panel is in no layout of its parent, so it must watch the parent's resizes itself to
    // stay at the right edge.
    parent->installEventFilter(this);
    hide();
    applyStyle();
}

// Icon colours are drawn into the pixmaps, so a new palette needs new buttons. Pointers obtained
// from linkButtons() before this call are then due for deletion.
void ProviderResourcesPanel::setPalette(const ThemePalette &palette) {
    m_palette = palette;
    applyStyle();
    rebuildLinks();
}

QString ProviderResourcesPanel::titleFor(ProviderId provider) {
    const QString id = providerIdToString(provider);
    return id.left(1).toUpper() + id.mid(1).toLower() + QStringLiteral(" Resources");
}

QString ProviderResourcesPanel::title() const {
    return m_title->text();
}

QStringList ProviderResourcesPanel::headings() const {
    QStringList texts;
    for (const QLabel *heading : m_headings)
        texts << heading->text();
    return texts;
}

QString ProviderResourcesPanel::noteText() const {
    return m_note->text();
}

void ProviderResourcesPanel::showFor(ProviderId provider) {
    m_provider = provider;
    m_title->setText(titleFor(provider));
    setAccessibleName(m_title->text());
    rebuildLinks();
    // An open panel, or one still sliding in, just swaps its contents without a second animation.
    if (m_open)
        return;
    m_open = true;
    m_slide->stop();
    // A panel caught while sliding out turns back from where it stands, and a hidden one starts
    // just outside the right edge.
    setGeometry(isVisible() ? geometry() : closedGeometry());
    show();
    raise();
    m_slide->setStartValue(geometry());
    m_slide->setEndValue(openGeometry());
    m_slide->start();
    m_close->setFocus();
}

// The flag is cleared before the slide starts, so the finished handler hides the panel. closed()
// is emitted while the panel is still sliding out, and once per opening, since a second call
// returns early.
void ProviderResourcesPanel::closePanel() {
    if (!m_open)
        return;
    m_open = false;
    m_slide->stop();
    m_slide->setStartValue(geometry());
    m_slide->setEndValue(closedGeometry());
    m_slide->start();
    Q_EMIT closed();
}

bool ProviderResourcesPanel::eventFilter(QObject *watched, QEvent *event) {
    // Keeps the panel on the parent's right edge, full height, when the parent changes size.
    if (watched == parentWidget() && event->type() == QEvent::Resize && isVisible()) {
        const QRect target = m_open ? openGeometry() : closedGeometry();
        // A slide under way ends where the resized parent wants the panel.
        if (m_slide->state() == QAbstractAnimation::Running)
            m_slide->setEndValue(target);
        else
            setGeometry(target);
    }
    return QFrame::eventFilter(watched, event);
}

// In a parent 1000 wide the panel takes 340 and sits at x = 660. In one 300 wide it shrinks to 300
// at x = 0. closedGeometry uses the same width but x = 1000 or 300, so the slide moves the panel
// without resizing it.
QRect ProviderResourcesPanel::openGeometry() const {
    const QWidget *host = parentWidget();
    const int width = std::min(kPanelWidth, host->width());
    return {host->width() - width, 0, width, host->height()};
}

QRect ProviderResourcesPanel::closedGeometry() const {
    const QWidget *host = parentWidget();
    const int width = std::min(kPanelWidth, host->width());
    return {host->width(), 0, width, host->height()};
}

void ProviderResourcesPanel::applyStyle() {
    // The id selector matters because QLabel is a QFrame too: a plain QFrame rule would give the
    // labels inside the same border.
    setStyleSheet(QStringLiteral("QFrame#resourcesPanel { background-color: %1; "
                                 "border: none; border-left: 1px solid %2; }")
                      .arg(ThemeStyleSheet::cssColor(m_palette.background),
                           ThemeStyleSheet::cssColor(m_palette.border)));
    m_icon->setPixmap(lucidePixmap(QStringLiteral("zap"), m_palette.primary, this, 20));
    m_close->setIcon(SvgIcons::icon(SvgIcons::lucide(QStringLiteral("x")), m_palette.foreground));
}

void ProviderResourcesPanel::rebuildLinks() {
    // takeAt hands the item to the caller, but deleting it leaves its widget alive, so both are
    // released. Spacing items have no widget. deleteLater keeps a button valid until control is
    // back in the event loop, even if its own signal led here.
    while (QLayoutItem *item = m_linksLayout->takeAt(0)) {
        if (QWidget *widget = item->widget())
            widget->deleteLater();
        delete item;
    }
    m_linkButtons.clear();
    m_headings.clear();
    m_linkList.clear();

    const QList<ResourceLinkGroup> groups = groupResourceLinks(providerResourceLinks(m_provider));
    bool first = true;
    for (const ResourceLinkGroup &group : groups) {
        if (!first)
            m_linksLayout->addSpacing(10);
        first = false;
        auto *heading = new QLabel(group.heading, m_links);
        heading->setObjectName(QStringLiteral("smallText"));
        heading->setProperty("muted", true);
        QFont font = heading->font();
        font.setCapitalization(QFont::AllUppercase);
        font.setWeight(QFont::DemiBold);
        heading->setFont(font);
        m_linksLayout->addWidget(heading);
        m_headings.append(heading);

        for (const ProviderResourceLink &link : group.links) {
            // The index counts across groups and matches m_linkButtons: with three links in the
            // first group, the second group starts at 3.
            const int index = int(m_linkList.size());
            m_linkList.append(link);
            // "&" is a mnemonic marker in button texts.
            auto *button =
                new QPushButton(QString(link.name).replace(u'&', QStringLiteral("&&")), m_links);
            button->setProperty("variant", QStringLiteral("outline"));
            button->setAccessibleName(link.name);
            button->setAccessibleDescription(link.url);
            button->setToolTip(link.url);
            // The 32 pixels on the right hold the 14 pixel mark and its 10 pixel margin, with 8
            // left between text and mark.
            button->setStyleSheet(QStringLiteral("text-align: left; padding-right: 32px;"));
            button->setIcon(
                SvgIcons::icon(SvgIcons::lucide(iconName(link.icon)), m_palette.foreground));
            button->setIconSize(QSize(kIconSize, kIconSize));
            button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
            auto *mark = new QLabel(button);
            mark->setPixmap(
                lucidePixmap(QStringLiteral("external-link"), m_palette.mutedForeground, this, 14));
            // Clicks on the mark must reach the button beneath it.
            mark->setAttribute(Qt::WA_TransparentForMouseEvents);
            auto *markRow = new QHBoxLayout(button);
            markRow->setContentsMargins(0, 0, 10, 0);
            markRow->addStretch(1);
            markRow->addWidget(mark, 0, Qt::AlignVCenter);
            // Buttons rebuilt while a link is still opening start disabled, and finishOpening
            // enables them with the rest.
            button->setEnabled(m_openingLinkId.isEmpty());
            connect(button, &QPushButton::clicked, this, [this, index] { openLink(index); });
            m_linksLayout->addWidget(button);
            m_linkButtons.append(button);
        }
    }
}

void ProviderResourcesPanel::openLink(int index) {
    if (!m_openingLinkId.isEmpty() || index < 0 || index >= m_linkList.size())
        return;
    const ProviderResourceLink &link = m_linkList.at(index);
    // The id doubles as the lock and must be set before the coroutine starts. With a null host
    // that coroutine runs to its end inside the call, so setting the id afterwards would leave the
    // links locked.
    m_openingLinkId = link.id;
    setLinksEnabled(false);
    openInBrowser(QPointer<ProviderResourcesPanel>(this), m_host, QUrl(link.url));
}

// The arguments are taken by value because the coroutine can outlive the click that started it.
QCoro::Task<> ProviderResourcesPanel::openInBrowser(QPointer<ProviderResourcesPanel> panel,
                                                    HostServices *host, QUrl url) {
    QString failure;
    try {
        if (!host)
            throw Error(QStringLiteral("Not running inside the application host"));
        UrlOpener &opener = host->urlOpener();
        co_await opener.openUrl(std::move(url));
    } catch (const Error &error) {
        failure = error.message();
    }
    // Null, rather than empty, means success, so an error whose text is empty but not null is
    // still logged.
    if (!failure.isNull())
        qCCritical(lcUi).noquote() << "Failed to open link:" << failure;
    // Failure ends here as well, so the links become usable again for another try.
    if (panel)
        panel->finishOpening();
}

void ProviderResourcesPanel::finishOpening() {
    m_openingLinkId.clear();
    setLinksEnabled(true);
}

void ProviderResourcesPanel::setLinksEnabled(bool enabled) {
    for (QPushButton *button : std::as_const(m_linkButtons))
        button->setEnabled(enabled);
}

} // namespace quilltide
