/*
 * Shows a card with a title and a hint that both name one provider; the labels stay empty until
 * setProvider() is called, and a later call replaces both texts.
 */
#include "ui/readinessnotice.h"

#include "providers/providerregistry.h"

#include <QLabel>
#include <QVBoxLayout>

namespace quilltide {

ReadinessNotice::ReadinessNotice(QWidget *parent)
    : QFrame(parent)
    , m_title(new QLabel(this))
    , m_body(new QLabel(this)) {
    setObjectName(QStringLiteral("readinessNotice"));
    setProperty("card", true);
    setMaximumWidth(520);
    m_title->setObjectName(QStringLiteral("cardHeading"));
    m_title->setWordWrap(true);
    m_body->setProperty("muted", true);
    m_body->setWordWrap(true);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(8);
    layout->addWidget(m_title);
    layout->addWidget(m_body);
    // The card holds nothing to operate, so it stays out of the tab order.
    setFocusPolicy(Qt::NoFocus);
}

void ReadinessNotice::setProvider(ProviderId provider) {
    const QString name = providerDisplayName(provider);
    m_title->setText(QStringLiteral("%1 API key required").arg(name));
    m_body->setText(QStringLiteral("Add your %1 API key in the provider settings to start "
                                   "refining prompts, or choose Ollama to use a local model.")
                        .arg(name));
    // Copied from the labels after they are set, so what a screen reader gets matches the visible
    // text.
    setAccessibleName(m_title->text());
    setAccessibleDescription(m_body->text());
}

// Title and body on separate lines; just a line break before the first setProvider().
QString ReadinessNotice::text() const {
    return m_title->text() + QLatin1Char('\n') + m_body->text();
}

} // namespace quilltide
