/*
 * Serves as one reusable card: each setTemplate() call replaces the id, heading, description and
 * badge, hides an empty description or badge, and fits the size to what is left. The owner then
 * places and shows it.
 */
#include "ui/templates/templatehovercard.h"

#include "ui/templates/descriptionmarkup.h"

#include <QLabel>
#include <QVBoxLayout>

namespace quilltide {

namespace {

constexpr int kWidth = 300;

} // namespace

TemplateHoverCard::TemplateHoverCard(QWidget *parent)
    : QFrame(parent)
    , m_heading(new QLabel(this))
    , m_description(new QLabel(this))
    , m_badge(new QLabel(this)) {
    setObjectName(QStringLiteral("hoverCard"));
    // Drawn inside the window over everything else; the pointer passes through it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // An explicitly hidden child stays hidden when its parent is shown, so the card waits for its
    // own show().
    hide();
    setFixedWidth(kWidth);
    m_heading->setObjectName(QStringLiteral("cardHeading"));
    m_heading->setWordWrap(true);
    m_description->setObjectName(QStringLiteral("cardDescription"));
    m_description->setTextFormat(Qt::RichText);
    m_description->setWordWrap(true);
    m_badge->setObjectName(QStringLiteral("badge"));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(8);
    layout->addWidget(m_heading);
    layout->addWidget(m_description);
    layout->addWidget(m_badge, 0, Qt::AlignLeft);
}

void TemplateHoverCard::setTemplate(const SystemPrompt &prompt, const QString &groupLabel) {
    m_templateId = prompt.id;
    m_heading->setText(prompt.name);
    const QString description = prompt.description.value_or(QString());
    m_description->setText(DescriptionMarkup::toHtml(description));
    m_description->setVisible(!description.isEmpty());
    // An empty category counts as none, whatever group label is passed.
    const bool badge = prompt.category.has_value() && !prompt.category->isEmpty();
    m_badge->setText(badge ? groupLabel : QString());
    m_badge->setVisible(badge);
    // TemplatePickerPopup reads width() and height() to place the card right after this call, so
    // the size must be settled here.
    adjustSize();
}

QString TemplateHoverCard::heading() const {
    return m_heading->text();
}

QString TemplateHoverCard::descriptionHtml() const {
    return m_description->text();
}

QString TemplateHoverCard::badgeText() const {
    // Asks whether the badge would show if the card did, so the answer also holds while the card
    // itself is hidden.
    return m_badge->isVisibleTo(this) ? m_badge->text() : QString();
}

} // namespace quilltide
