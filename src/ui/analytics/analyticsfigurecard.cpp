/*
 * Builds a card from four labels, which are also where its data lives: the getters read back what
 * the labels hold. The caption is fixed at construction, while the icon, value and note can change
 * later. A new value or note also rewrites the accessible name, so assistive tools get the figure
 * as one phrase.
 */
#include "ui/analytics/analyticsfigurecard.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace quilltide {

AnalyticsFigureCard::AnalyticsFigureCard(const QString &caption, QWidget *parent)
    : QFrame(parent)
    , m_icon(new QLabel(this))
    , m_caption(new QLabel(caption, this))
    , m_value(new QLabel(this))
    , m_note(new QLabel(this)) {
    setObjectName(QStringLiteral("analyticsFigure"));
    setProperty("card", true);
    setMinimumWidth(96);
    m_caption->setProperty("muted", true);
    m_caption->setObjectName(QStringLiteral("smallText"));
    m_value->setObjectName(QStringLiteral("analyticsFigureValue"));
    QFont big = m_value->font();
    big.setPixelSize(22);
    big.setWeight(QFont::DemiBold);
    m_value->setFont(big);
    m_value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_note->setObjectName(QStringLiteral("smallText"));
    m_note->setProperty("muted", true);
    m_note->setWordWrap(true);
    // A hidden widget takes no room in the layout, so a card without a note shows no gap.
    m_note->hide();

    auto *captionRow = new QHBoxLayout;
    captionRow->setSpacing(6);
    captionRow->addWidget(m_icon);
    captionRow->addWidget(m_caption, 1);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 10, 12, 10);
    layout->setSpacing(4);
    layout->addLayout(captionRow);
    layout->addWidget(m_value);
    layout->addWidget(m_note);
    layout->addStretch(1);
    updateAccessibleName();
}

void AnalyticsFigureCard::setIcon(const QPixmap &icon) {
    m_icon->setPixmap(icon);
}

void AnalyticsFigureCard::setValue(const QString &value, const QString &note) {
    m_value->setText(value);
    m_note->setText(note);
    m_note->setVisible(!note.isEmpty());
    updateAccessibleName();
}

QString AnalyticsFigureCard::caption() const {
    return m_caption->text();
}

QString AnalyticsFigureCard::value() const {
    return m_value->text();
}

QString AnalyticsFigureCard::note() const {
    // Asks whether the note would show if the card did, so the text is returned even while the
    // card's window is hidden.
    return m_note->isVisibleTo(this) ? m_note->text() : QString();
}

void AnalyticsFigureCard::updateAccessibleName() {
    // Caption "Words", value "1,200" and note "this week" give "Words: 1,200, this week".
    QString name = m_caption->text() + QStringLiteral(": ") + m_value->text();
    if (!m_note->text().isEmpty())
        name += QStringLiteral(", ") + m_note->text();
    setAccessibleName(name);
}

} // namespace quilltide
