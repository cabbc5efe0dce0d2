/*
 * Builds a scrolling page of numbered steps from a static table and keeps its look in step with a
 * palette. The constructor creates the widgets once, leaving the step texts and icons empty;
 * applyStyle() then fills them in, because their colours depend on the palette, and setPalette()
 * runs it again. The steps refer to links() by index, and the buttons, step texts and titles are
 * held in lists that run parallel to those tables. A click on a link button goes through
 * openLink() to a static coroutine that can outlive the widget, while the configure button merely
 * emits a signal.
 */
#include "ui/providers/providersetupguide.h"

#include "host/error.h"
#include "host/hostservices.h"
#include "host/logging.h"
#include "ui/theme/themestylesheet.h"
#include "ui/widgets/flowlayout.h"
#include "ui/widgets/svgicons.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace quilltide {

namespace {

constexpr int kColumnWidth = 640;
constexpr int kBadgeSize = 56;

enum class Emphasis { none, highlight, success };

// A run of text in one style. The pointer refers to a UTF-8 string literal, so nothing has to own
// it.
struct Segment {
    Emphasis emphasis;
    const char *text;
};

// One numbered step. The indexes are used unchecked when the buttons are built, so each must exist
// in links(). Read across the steps they must also run 0, 1, 2, 3, because applyStyle() picks a
// button's icon by its position in m_linkButtons.
struct Step {
    const char *title;
    QList<Segment> text;
    QList<int> links; // indexes into ProviderSetupGuide::links()
};

// Built on the first call and kept for the life of the program, so the returned reference stays
// valid. Spaces between segments belong to the segments themselves; nothing adds them when the
// texts are joined.
const QList<Step> &steps() {
    static const QList<Step> all{
        {"Grab a Free API Key from Vercel AI Gateway",
         {{Emphasis::none, "Vercel AI Gateway provides "},
          {Emphasis::highlight, "$5/month in free credits"},
          {Emphasis::none, " to get you started"}},
         {0, 1}},
        {"Add a Credit Card to Unlock Free Credits",
         {{Emphasis::success, "You won't be charged!"},
          {Emphasis::none,
           " AI Gateway requires a valid credit card on file to service requests and avoid "
           "unwanted abuse of free API keys. This is just a verification step to unlock your "
           "free credits."}},
         {2, 3}},
        {"Login and Create Your Key",
         {{Emphasis::none, "After logging in, click "},
          {Emphasis::highlight, "\"Create Key\""},
          {Emphasis::none, " and copy your API key"}},
         {}},
        {"Add the Key to Quilltide",
         {{Emphasis::none, "Click the button below, go to "},
          {Emphasis::highlight, "AI Gateway"},
          {Emphasis::none, " tab, and paste your key under "},
          {Emphasis::highlight, "Vercel AI API Key"}},
         {}},
    };
    return all;
}

// Joins the segments as they stand: the first step gives "Vercel AI Gateway provides $5/month in
// free credits to get you started".
QString plainText(const Step &step) {
    QString text;
    for (const Segment &segment : step.text)
        text += QString::fromUtf8(segment.text);
    return text;
}

// The colours are written into the HTML itself, so a palette change needs the text built again,
// not just a new style sheet.
QString richText(const Step &step, const ThemePalette &palette) {
    QString html;
    for (const Segment &segment : step.text) {
        // Escaped before it goes between the tags, so the quotes around "Create Key" and any
        // markup characters show as plain text.
        const QString text = QString::fromUtf8(segment.text).toHtmlEscaped();
        switch (segment.emphasis) {
        case Emphasis::none:
            html += text;
            break;
        case Emphasis::highlight:
            // The non-breaking spaces pad the coloured background on both sides. They exist just
            // here, so plainText() does not contain them.
            html += QStringLiteral("<span style=\"background-color: %1; color: %2; "
                                   "font-weight: 600;\">&nbsp;%3&nbsp;</span>")
                        .arg(palette.muted.name(), palette.foreground.name(), text);
            break;
        case Emphasis::success:
            html += QStringLiteral("<span style=\"color: %1; font-weight: 700;\">%2</span>")
                        .arg(palette.success.name(), text);
            break;
        }
    }
    return html;
}

} // namespace

// Most widgets are created without a parent; they get one, and with it an owner, when their layout
// is attached to a widget further down. The doubled ampersand in the button's label shows as one,
// since a single one would mark a keyboard shortcut.
ProviderSetupGuide::ProviderSetupGuide(HostServices *host, QWidget *parent,
                                       const ThemePalette &palette)
    : QWidget(parent)
    , m_host(host)
    , m_palette(palette)
    , m_badge(new QLabel)
    , m_heading(new QLabel(QStringLiteral("AI Provider Configuration Required")))
    , m_configure(new QPushButton(QStringLiteral("Configure AI Provider && Models"))) {
    setObjectName(QStringLiteral("providerSetupGuide"));
    setAccessibleName(m_heading->text());

    auto *column = new QWidget;
    column->setObjectName(QStringLiteral("setupColumn"));
    column->setMaximumWidth(kColumnWidth);
    auto *layout = new QVBoxLayout(column);
    m_columnLayout = layout;
    layout->setContentsMargins(16, 32, 16, 32);
    layout->setSpacing(8);

    m_badge->setObjectName(QStringLiteral("setupBadge"));
    m_badge->setFixedSize(kBadgeSize, kBadgeSize);
    m_badge->setAlignment(Qt::AlignCenter);
    m_heading->setObjectName(QStringLiteral("dialogTitle"));
    m_heading->setAlignment(Qt::AlignCenter);
    m_heading->setWordWrap(true);
    auto *line = new QLabel(QStringLiteral("Get started with a free API key to begin refining "
                                           "prompts"));
    line->setProperty("muted", true);
    line->setAlignment(Qt::AlignCenter);
    line->setWordWrap(true);
    auto *emphasised = new QLabel(QStringLiteral("Simply follow the steps below"));
    emphasised->setObjectName(QStringLiteral("cardSubheading"));
    emphasised->setAlignment(Qt::AlignCenter);
    emphasised->setWordWrap(true);
    layout->addWidget(m_badge, 0, Qt::AlignHCenter);
    layout->addSpacing(8);
    layout->addWidget(m_heading);
    layout->addWidget(line);
    layout->addWidget(emphasised);
    layout->addSpacing(16);

    auto *box = new QFrame;
    // The names starting with "setup" are matched by selectors in applyStyle(), so a rename has to
    // be made in both places.
    box->setObjectName(QStringLiteral("setupSteps"));
    box->setProperty("card", true);
    auto *boxLayout = new QVBoxLayout(box);
    m_boxLayout = boxLayout;
    boxLayout->setContentsMargins(16, 16, 16, 16);
    boxLayout->setSpacing(14);
    const QList<GuideLink> guideLinks = links();
    int number = 0;
    for (const Step &step : steps()) {
        // Rules go between steps, not before the first: four steps get three rules.
        if (number > 0) {
            auto *rule = new QFrame;
            rule->setObjectName(QStringLiteral("setupRule"));
            rule->setFixedHeight(1);
            boxLayout->addWidget(rule);
            m_rules.append(rule);
        }
        ++number;
        auto *numberLabel = new QLabel(QString::number(number));
        numberLabel->setObjectName(QStringLiteral("setupStepNumber"));
        numberLabel->setFixedSize(24, 24);
        numberLabel->setAlignment(Qt::AlignCenter);
        auto *title = new QLabel(QString::fromUtf8(step.title));
        title->setObjectName(QStringLiteral("cardSubheading"));
        title->setWordWrap(true);
        auto *text = new QLabel;
        // Left empty here; applyStyle() sets the HTML at the end of the constructor. The
        // accessible name comes from the plain text, so it needs no update when the palette
        // changes.
        text->setTextFormat(Qt::RichText);
        text->setWordWrap(true);
        text->setAccessibleName(plainText(step));
        auto *body = new QVBoxLayout;
        body->setSpacing(6);
        body->addWidget(title);
        body->addWidget(text);
        // Steps without links get neither the button row nor the extra gap above it.
        if (!step.links.isEmpty()) {
            // The buttons wrap onto a second line in a narrow window.
            auto *buttons = new FlowLayout(nullptr, 8);
            for (int index : step.links) {
                auto *button = new QPushButton(guideLinks.at(index).label);
                button->setProperty("variant", QStringLiteral("outline"));
                button->setAccessibleName(guideLinks.at(index).label);
                button->setToolTip(guideLinks.at(index).url.toString());
                // Captures the index into links(), not the button's position, and passes through
                // openLink(), which checks the range.
                connect(button, &QPushButton::clicked, this, [this, index] { openLink(index); });
                buttons->addWidget(button);
                m_linkButtons.append(button);
            }
            body->addSpacing(2);
            body->addLayout(buttons);
        }
        auto *row = new QHBoxLayout;
        row->setSpacing(12);
        row->addWidget(numberLabel, 0, Qt::AlignTop);
        row->addLayout(body, 1);
        boxLayout->addLayout(row);
        m_stepNumbers.append(numberLabel);
        m_stepTitles.append(title);
        m_stepTexts.append(text);
    }
    layout->addWidget(box);
    layout->addSpacing(16);

    m_configure->setObjectName(QStringLiteral("setupConfigure"));
    // Accessible names have no shortcut marker, so the ampersand is single here.
    m_configure->setAccessibleName(QStringLiteral("Configure AI Provider & Models"));
    m_configure->setMinimumHeight(44);
    m_configure->setIconSize(QSize(18, 18));
    m_configure->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(m_configure, &QPushButton::clicked, this, &ProviderSetupGuide::configureRequested);
    layout->addWidget(m_configure);
    layout->addStretch(1);

    // The column stays centred and scrolls when the workspace is shorter than the guide.
    auto *centred = new QWidget;
    centred->setObjectName(QStringLiteral("setupViewport"));
    auto *rows = new QVBoxLayout(centred);
    rows->setContentsMargins(0, 0, 0, 0);
    // Above the middle when there is room to spare; the spare room goes first when there is not.
    rows->addStretch(1);
    auto *centring = new QHBoxLayout;
    centring->setContentsMargins(0, 0, 0, 0);
    centring->addStretch(1);
    // The column is offered 100 of 102 parts but stops at kColumnWidth. In a 510 pixel row it gets
    // 500 with 5 on either side; in a 1000 pixel row it stops at 640 and the remaining 360 are
    // split into 180 and 180.
    centring->addWidget(column, 100);
    centring->addStretch(1);
    rows->addLayout(centring);
    rows->addStretch(2);
    auto *scroll = new QScrollArea(this);
    m_scroll = scroll;
    scroll->setObjectName(QStringLiteral("setupScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    // Lets the page grow to the size of the viewport; without it the stretches around the column
    // would have no spare room to share.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(centred);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);

    // Has to come last: it walks the lists of buttons and step texts filled above.
    applyStyle();
}

// Switches margins, step numbers and the button's icon size between two fixed sets of values. The
// wide values repeat those of the constructor, so a change there belongs here too. The icon is
// shrunk to nothing rather than removed, so applyStyle() can set a new icon while compact without
// it showing.
void ProviderSetupGuide::setCompact(bool compact) {
    if (compact == m_compact)
        return;
    m_compact = compact;
    m_columnLayout->setContentsMargins(compact ? QMargins(4, 24, 4, 24) : QMargins(16, 32, 16, 32));
    m_boxLayout->setContentsMargins(compact ? QMargins(12, 12, 12, 12) : QMargins(16, 16, 16, 16));
    for (QLabel *number : std::as_const(m_stepNumbers))
        number->setVisible(!compact);
    // The button's label is the widest line of the guide: without its icon it still fits.
    m_configure->setIconSize(compact ? QSize(0, 0) : QSize(18, 18));
    // The scroll area sizes its page only on its own resizes; the page's new minimum counts now.
    m_columnLayout->activate();
    // The flag is already on; setting it again makes the scroll area work out the page's size
    // anew. The column's layout must be activated first, or the old minimum would be used.
    m_scroll->setWidgetResizable(true);
}

// Looks at the active provider alone: a key stored for another provider does not count.
bool ProviderSetupGuide::providerUsable(const AppSettings &settings) {
    return settings.provider == ProviderId::ollama ||
           !settings.apiKeys.key(settings.provider).isEmpty();
}

// The order is part of the contract: the steps' indexes and the icons in applyStyle() both rely on
// it. Insert a link in the middle and the indexes in steps() must move as well.
QList<ProviderSetupGuide::GuideLink> ProviderSetupGuide::links() {
    return {
        {QStringLiteral("Get API Key"), QStringLiteral("key-round"),
         QUrl(QStringLiteral("https://vercel.com/d?to=%2F%5Bteam%5D%2F%7E%2Fai%2Fapi-keys"
                             "&title=Create+an+AI+Gateway+API+key"))},
        {QStringLiteral("AI Gateway Homepage"), QStringLiteral("external-link"),
         QUrl(QStringLiteral("https://vercel.com/ai-gateway"))},
        {QStringLiteral("Add Credit Card"), QStringLiteral("credit-card"),
         QUrl(QStringLiteral("https://vercel.com/d?to=%2F%5Bteam%5D%2F%7E%2Fsettings%2Fbilling"
                             "&title=Add+a+credit+card"))},
        {QStringLiteral("Free Tier Details"), QStringLiteral("external-link"),
         QUrl(QStringLiteral("https://vercel.com/docs/ai-gateway/pricing#free-tier"))},
    };
}

void ProviderSetupGuide::setPalette(const ThemePalette &palette) {
    if (palette == m_palette)
        return;
    m_palette = palette;
    applyStyle();
}

QString ProviderSetupGuide::heading() const {
    return m_heading->text();
}

QStringList ProviderSetupGuide::stepTitles() const {
    QStringList titles;
    for (const QLabel *title : m_stepTitles)
        titles << title->text();
    return titles;
}

// Read from the table, since the labels hold HTML.
QStringList ProviderSetupGuide::stepTexts() const {
    QStringList texts;
    for (const Step &step : steps())
        texts << plainText(step);
    return texts;
}

void ProviderSetupGuide::applyStyle() {
    const ThemePalette &p = m_palette;
    const auto css = [](const QColor &color) {
        return ThemeStyleSheet::cssColor(color);
    };
    // The radius is half the badge's side, 56 / 2 = 28, which makes it a circle; likewise 12 for
    // the 24 pixel step numbers. The transparent backgrounds matter because a scroll area makes
    // its page fill its own background.
    setStyleSheet(
        QStringLiteral(
            "QScrollArea#setupScroll, QWidget#setupViewport, QWidget#setupColumn {"
            "  background: transparent; }"
            "QLabel#setupBadge { background-color: %1; border-radius: %2px; }"
            "QLabel#setupStepNumber { background-color: %3; color: %4; border-radius: 12px;"
            "  font-weight: 600; font-size: 12px; }"
            "QFrame#setupRule { border: none; border-top: 1px dashed %5; background: transparent; }"
            "QPushButton#setupConfigure { font-size: 15px; font-weight: 600; }")
            .arg(css(p.primary), QString::number(kBadgeSize / 2), css(p.primary),
                 css(p.primaryForeground), css(p.border)));
    m_badge->setPixmap(SvgIcons::pixmap(SvgIcons::lucide(QStringLiteral("sparkles")),
                                        p.primaryForeground, 28, devicePixelRatioF()));
    const QList<GuideLink> guideLinks = links();
    for (int i = 0; i < m_linkButtons.size() && i < guideLinks.size(); ++i)
        m_linkButtons.at(i)->setIcon(
            SvgIcons::icon(SvgIcons::lucide(guideLinks.at(i).icon), p.foreground));
    const QList<Step> &all = steps();
    // The constructor adds one label per step, so the label index is always a valid step index.
    for (int i = 0; i < m_stepTexts.size(); ++i)
        m_stepTexts.at(i)->setText(richText(all.at(i), p));
    m_configure->setIcon(
        SvgIcons::icon(SvgIcons::lucide(QStringLiteral("cpu")), p.primaryForeground));
}

// Ignores an index outside the table. The returned task is dropped on purpose: the coroutine
// starts at once and handles its own errors.
void ProviderSetupGuide::openLink(int index) {
    const QList<GuideLink> guideLinks = links();
    if (index < 0 || index >= guideLinks.size())
        return;
    openInBrowser(m_host, guideLinks.at(index).url);
}

// The address is taken by value so that it lives in the coroutine while it waits; a reference
// could dangle by then. Nothing here touches the guide.
QCoro::Task<> ProviderSetupGuide::openInBrowser(HostServices *host, QUrl url) {
    QString failure;
    try {
        // Thrown inside the try block so that a missing host ends in the same log line as an
        // opener that fails.
        if (!host)
            throw Error(QStringLiteral("Not running inside the application host"));
        UrlOpener &opener = host->urlOpener();
        co_await opener.openUrl(std::move(url));
    } catch (const Error &error) {
        failure = error.message();
    }
    // Still null when no error was caught; an error whose message is empty but not null is logged
    // too.
    if (!failure.isNull())
        qCCritical(lcUi).noquote() << "Failed to open link:" << failure;
}

} // namespace quilltide
