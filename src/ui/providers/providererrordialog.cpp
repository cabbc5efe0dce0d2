/*
 * Builds the modal dialog for a failed AI call around its one varying part, the details box. The
 * constructor lays everything out and ends with a call to setMessage, which decides what the box
 * shows. A message that parses as a 401 gets a short summary with the raw text folded behind a
 * toggle, while other text is shown raw. Both buttons close the dialog, and the settings button
 * also emits a signal for the owner to act on.
 */
#include "ui/providers/providererrordialog.h"

#include "providers/apierrortext.h"
#include "ui/theme/applicationfonts.h"
#include "ui/widgets/svgicons.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace quilltide {

namespace {

struct CheckItem {
    const char *icon;
    const char *label;
    const char *hint;
};

// Each entry becomes one grid row, in this order. The texts are read with fromLatin1, so a
// character outside Latin-1 would come out garbled, and the icon must be a name that
// SvgIcons::lucide can resolve.
constexpr CheckItem kChecks[] = {
    {"key-round", "API Key", "Ensure your API key is valid and has not expired"},
    {"server", "AI Provider", "Verify that you've selected the correct AI provider"},
    {"cpu", "Model Availability", "Check if the selected model is available for your account"},
    {"link", "Connection URL",
     "For local/gateway providers, verify the URL is correct and accessible"},
};

// The colour and the parent's pixel ratio are drawn into the pixmap here, so the label does not
// follow a later change of theme or scale.
QLabel *iconLabel(const QString &name, const QColor &color, int size, QWidget *parent) {
    auto *label = new QLabel(parent);
    label->setPixmap(
        SvgIcons::pixmap(SvgIcons::lucide(name), color, size, parent->devicePixelRatioF()));
    label->setFixedSize(size, size);
    return label;
}

} // namespace

ProviderErrorDialog::ProviderErrorDialog(const ThemePalette &palette, QWidget *parent)
    : QDialog(parent)
    , m_details(new QFrame(this))
    , m_heading(new QLabel(QStringLiteral("Error Details:"), m_details))
    , m_summary(new QLabel(m_details))
    , m_toggle(new QToolButton(m_details))
    , m_message(new QPlainTextEdit(m_details))
    , m_close(new QPushButton(QStringLiteral("Close"), this))
    , m_settings(new QPushButton(QStringLiteral("Open Settings"), this)) {
    setObjectName(QStringLiteral("providerErrorDialog"));
    setWindowTitle(QStringLiteral("AI Provider Configuration Error"));
    setAccessibleName(QStringLiteral("AI Provider Configuration Error"));
    setAccessibleDescription(QStringLiteral("Failed to refine your prompt"));
    setModal(true);
    setMinimumWidth(480);
    setMaximumWidth(560);

    auto *title = new QLabel(QStringLiteral("AI Provider Configuration Error"), this);
    title->setObjectName(QStringLiteral("dialogTitle"));
    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(8);
    titleRow->addWidget(iconLabel(QStringLiteral("triangle-alert"), palette.destructive, 20, this));
    titleRow->addWidget(title, 1);
    auto *subtitle = new QLabel(QStringLiteral("Failed to refine your prompt"), this);
    subtitle->setObjectName(QStringLiteral("dialogDescription"));

    m_details->setObjectName(QStringLiteral("errorDetails"));
    m_heading->setObjectName(QStringLiteral("cardSubheading"));
    m_summary->setObjectName(QStringLiteral("errorSummary"));
    m_summary->setWordWrap(true);
    m_summary->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_toggle->setObjectName(QStringLiteral("errorDetailsToggle"));
    m_toggle->setText(QStringLiteral("Details"));
    m_toggle->setAccessibleName(QStringLiteral("Details"));
    m_toggle->setCheckable(true);
    m_toggle->setToolButtonStyle(Qt::ToolButtonTextOnly);
    connect(m_toggle, &QToolButton::toggled, this, [this](bool shown) {
        m_message->setVisible(shown);
        adjustSize();
    });
    m_message->setObjectName(QStringLiteral("errorMessage"));
    m_message->setAccessibleName(QStringLiteral("Error Details"));
    m_message->setReadOnly(true);
    m_message->setProperty("monospace", true);
    m_message->setFont(ApplicationFonts::monospace());
    // Long unbroken words (URLs, JSON) wrap anywhere rather than scroll sideways.
    m_message->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    m_message->setTabChangesFocus(true);
    m_message->setMaximumHeight(140);
    auto *detailsLayout = new QVBoxLayout(m_details);
    detailsLayout->setContentsMargins(12, 12, 12, 12);
    detailsLayout->setSpacing(6);
    detailsLayout->addWidget(m_heading);
    detailsLayout->addWidget(m_summary);
    detailsLayout->addWidget(m_toggle, 0, Qt::AlignLeft);
    detailsLayout->addWidget(m_message);

    auto *checkHeading = new QLabel(QStringLiteral("Please check the following:"), this);
    checkHeading->setObjectName(QStringLiteral("cardSubheading"));
    auto *checks = new QGridLayout;
    checks->setHorizontalSpacing(10);
    checks->setVerticalSpacing(10);
    int row = 0;
    for (const CheckItem &item : kChecks) {
        auto *label = new QLabel(QString::fromLatin1(item.label), this);
        label->setObjectName(QStringLiteral("cardSubheading"));
        auto *hint = new QLabel(QString::fromLatin1(item.hint), this);
        hint->setProperty("muted", true);
        hint->setWordWrap(true);
        auto *text = new QVBoxLayout;
        text->setSpacing(2);
        text->addWidget(label);
        text->addWidget(hint);
        checks->addWidget(
            iconLabel(QString::fromLatin1(item.icon), palette.mutedForeground, 16, this), row, 0,
            Qt::AlignTop);
        checks->addLayout(text, row, 1);
        ++row;
    }
    checks->setColumnStretch(1, 1);

    m_close->setObjectName(QStringLiteral("errorClose"));
    m_close->setProperty("variant", QStringLiteral("outline"));
    // Qt makes push buttons in a dialog auto-default, which lets Enter press one from elsewhere in
    // the dialog. Both buttons turn this off.
    m_close->setAutoDefault(false);
    m_settings->setObjectName(QStringLiteral("errorOpenSettings"));
    m_settings->setIcon(
        SvgIcons::icon(SvgIcons::lucide(QStringLiteral("settings")), palette.primaryForeground));
    m_settings->setAutoDefault(false);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_close);
    buttons->addWidget(m_settings);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(10);
    layout->addLayout(titleRow);
    layout->addWidget(subtitle);
    layout->addWidget(m_details);
    layout->addWidget(checkHeading);
    layout->addLayout(checks);
    layout->addSpacing(8);
    layout->addLayout(buttons);

    connect(m_close, &QPushButton::clicked, this, &QDialog::reject);
    // The order matters: accept() hides this modal dialog first, so a slot that opens another
    // window does not do so while this one still blocks input.
    connect(m_settings, &QPushButton::clicked, this, [this] {
        accept();
        Q_EMIT openSettingsRequested();
    });
    setMessage(QString());
}

void ProviderErrorDialog::setMessage(const QString &message) {
    // The raw text is stored for a 401 too, because message() reads it back from this box and the
    // toggle only shows or hides it.
    m_message->setPlainText(message);
    m_details->setVisible(!message.isEmpty());
    const std::optional<ApiErrorText> api = ApiErrorText::parse(message);
    // Unparsable text leaves the optional empty, hence the test before the status is read. A
    // parsed 401 shows summary and toggle; a parsed 429, or plain text such as "timed out", shows
    // heading and raw text.
    const bool refusedKey = api && api->status == 401;
    m_heading->setVisible(!refusedKey);
    m_summary->setVisible(refusedKey);
    m_toggle->setVisible(refusedKey);
    // This must come before the raw text's own setVisible. If the toggle was unfolded for an
    // earlier 401, unchecking it fires the toggled slot, which hides the raw text; done last, that
    // would leave a following non-401 message invisible.
    m_toggle->setChecked(false);
    m_message->setVisible(!refusedKey);
    if (refusedKey) {
        QString summary = QStringLiteral("<b>The API key was refused (401)</b>");
        // The label renders the summary as rich text, so the provider's sentence is escaped: a "<"
        // in it appears as typed instead of starting a tag.
        if (!api->providerMessage.isEmpty())
            summary += QStringLiteral("<br>") + api->providerMessage.toHtmlEscaped();
        m_summary->setText(summary);
        // Screen readers get the same words without markup, for example "The API key was refused
        // (401). Key expired" for the provider message "Key expired".
        m_summary->setAccessibleName(QStringLiteral("The API key was refused (401)") +
                                     (api->providerMessage.isEmpty()
                                          ? QString()
                                          : QStringLiteral(". ") + api->providerMessage));
    }
    adjustSize();
}

QString ProviderErrorDialog::message() const {
    return m_message->toPlainText();
}

// isVisibleTo ignores whether the dialog itself is on screen, so the answer is already right
// between setMessage and the first show.
bool ProviderErrorDialog::showsDetails() const {
    return m_details->isVisibleTo(this);
}

} // namespace quilltide
