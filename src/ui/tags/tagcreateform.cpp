/*
 * A small form that collects a name and a colour and emits createRequested, leaving the creation
 * itself to whoever listens. Each change of the name, the busy state or the name check runs
 * updateCreate(), which alone decides whether Create is enabled. The colour is held by the button
 * group, whose ids are indexes into kColors.
 */
#include "ui/tags/tagcreateform.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace quilltide {

namespace {

constexpr int kSwatch = 22;

// A round colour with a ring around it while it is the chosen one.
QIcon swatchIcon(const QColor &color, bool chosen, const QColor &ring, qreal ratio) {
    // The pixmap is allocated in device pixels but painted in logical ones: at a ratio of 2 it is
    // 44 pixels wide, while the drawing below still uses 22.
    QPixmap pixmap(QSize(kSwatch, kSwatch) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    if (chosen) {
        painter.setPen(QPen(ring, 2));
        painter.setBrush(Qt::NoBrush);
        // The 2 pixel pen is centred on the outline, so the inset of 1 keeps the ring from being
        // cut off at the edge. Its inner side is at 2 and the dot starts at 5, which leaves a gap
        // of 3.
        painter.drawEllipse(QRectF(1, 1, kSwatch - 2, kSwatch - 2));
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawEllipse(QRectF(5, 5, kSwatch - 10, kSwatch - 10));
    return QIcon(pixmap);
}

} // namespace

TagCreateForm::TagCreateForm(QWidget *parent)
    : QFrame(parent)
    , m_name(new QLineEdit(this))
    , m_error(new QLabel(this))
    , m_group(new QButtonGroup(this))
    , m_cancel(new QPushButton(QStringLiteral("Cancel"), this))
    , m_create(new QPushButton(QStringLiteral("Create"), this)) {
    setObjectName(QStringLiteral("tagCreateForm"));
    auto *title = new QLabel(QStringLiteral("Create New Tag"), this);
    title->setObjectName(QStringLiteral("tagMenuLabel"));
    m_name->setObjectName(QStringLiteral("tagName"));
    m_name->setPlaceholderText(QStringLiteral("Tag name"));
    m_name->setAccessibleName(QStringLiteral("Tag name"));
    m_name->installEventFilter(this);
    m_error->setObjectName(QStringLiteral("tagNameError"));
    m_error->setWordWrap(true);
    m_error->setAccessibleName(QStringLiteral("Tag name problem"));
    m_error->hide();
    m_cancel->setProperty("variant", QStringLiteral("outline"));
    m_cancel->setAutoDefault(false);
    m_create->setAutoDefault(false);

    auto *swatchRow = new QHBoxLayout;
    swatchRow->setSpacing(2);
    m_group->setExclusive(true);
    for (const char *hex : kColors) {
        auto *swatch = new QToolButton(this);
        swatch->setObjectName(QStringLiteral("tagSwatch"));
        swatch->setCheckable(true);
        swatch->setAutoRaise(true);
        swatch->setFixedSize(kSwatch + 4, kSwatch + 4);
        swatch->setIconSize(QSize(kSwatch, kSwatch));
        const QString name = QString::fromLatin1(hex);
        swatch->setToolTip(name);
        swatch->setAccessibleName(name);
        // The id is the swatch's index, which chosenColor() and updateSwatches() use to look up
        // kColors.
        m_group->addButton(swatch, static_cast<int>(m_swatches.size()));
        m_swatches.append(swatch);
        swatchRow->addWidget(swatch);
    }
    swatchRow->addStretch(1);
    // Needs at least one colour in kColors. The toggle is not connected yet, so the ring is drawn
    // by the updateSwatches() call at the end.
    m_swatches.first()->setChecked(true);
    // Name, colours, then the buttons, as they are seen.
    QWidget *previous = m_name;
    for (QToolButton *swatch : std::as_const(m_swatches)) {
        setTabOrder(previous, swatch);
        previous = swatch;
    }
    setTabOrder(previous, m_cancel);
    setTabOrder(m_cancel, m_create);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_create);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(8);
    layout->addWidget(title);
    layout->addWidget(m_name);
    layout->addWidget(m_error);
    layout->addLayout(swatchRow);
    layout->addLayout(buttons);

    connect(m_group, &QButtonGroup::idToggled, this, [this] { updateSwatches(); });
    connect(m_name, &QLineEdit::textChanged, this, &TagCreateForm::updateCreate);
    // Enter in the field does not pass through the Create button, so requestCreate() repeats the
    // button's conditions itself.
    connect(m_name, &QLineEdit::returnPressed, this, &TagCreateForm::requestCreate);
    connect(m_create, &QPushButton::clicked, this, &TagCreateForm::requestCreate);
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        clearName();
        Q_EMIT cancelled();
    });
    updateCreate();
    updateSwatches();
}

void TagCreateForm::setPalette(const ThemePalette &palette) {
    m_palette = palette;
    updateSwatches();
}

// checkedId() is -1 when nothing is checked, and the first colour is used then.
QString TagCreateForm::chosenColor() const {
    const int id = m_group->checkedId();
    return QString::fromLatin1(kColors.at(id < 0 ? 0 : static_cast<std::size_t>(id)));
}

// The name stays visible but locked while busy. updateCreate() also replaces the error text, so a
// message passed to setError() has to come after this call to stay visible.
void TagCreateForm::setBusy(bool busy) {
    m_busy = busy;
    m_name->setReadOnly(busy);
    updateCreate();
}

void TagCreateForm::clearName() {
    m_name->clear();
}

void TagCreateForm::focusName() {
    m_name->setFocus(Qt::PopupFocusReason);
}

// Returning true consumes Escape, so it does not also reach a surrounding popup or dialog and
// close that.
bool TagCreateForm::eventFilter(QObject *watched, QEvent *event) {
    if (watched == m_name && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
        clearName();
        Q_EMIT dismissed();
        return true;
    }
    return QFrame::eventFilter(watched, event);
}

// The check receives the trimmed, non-empty name and returns the problem, or an empty string if
// there is none. It is applied at once to the name already typed.
void TagCreateForm::setNameCheck(std::function<QString(const QString &)> check) {
    m_check = std::move(check);
    updateCreate();
}

// Changes only the message, not the Create button, and the next updateCreate() overwrites it.
void TagCreateForm::setError(const QString &message) {
    m_error->setText(message);
    m_error->setAccessibleDescription(message);
    m_error->setVisible(!message.isEmpty());
}

// An empty name disables Create without showing an error, so a fresh form does not open with a
// complaint.
void TagCreateForm::updateCreate() {
    const QString name = m_name->text().trimmed();
    const QString problem = name.isEmpty() || !m_check ? QString() : m_check(name);
    setError(problem);
    m_create->setEnabled(!m_busy && !name.isEmpty() && problem.isEmpty());
}

// Redraws all the swatches, because choosing one also takes the ring off another.
void TagCreateForm::updateSwatches() {
    const qreal ratio = devicePixelRatioF();
    for (qsizetype i = 0; i < m_swatches.size(); ++i) {
        QToolButton *swatch = m_swatches[i];
        swatch->setIcon(swatchIcon(QColor::fromString(QString::fromLatin1(kColors.at(i))),
                                   swatch->isChecked(), m_palette.foreground, ratio));
    }
}

void TagCreateForm::requestCreate() {
    // Trimmed as in updateCreate(), so the name sent out is the one that was checked.
    const QString name = m_name->text().trimmed();
    if (m_busy || name.isEmpty() || !m_create->isEnabled())
        return;
    Q_EMIT createRequested(name, chosenColor());
}

} // namespace quilltide
