/*
 * Builds a collapsible section in which a checkable header button sits above a body widget. A
 * click travels through the button's toggled signal, whose handler stores the open state, shows or
 * hides the body, refreshes the header and then emits openChanged. The setters for icon, count and
 * palette only store their value and call updateHeader(), which derives the header's text, icons
 * and ring colour from those fields, so they can be called in any order.
 */
#include "ui/sidebar/sidebarsection.h"

#include "ui/widgets/svgicons.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QPainter>
#include <QStyleOption>
#include <QToolButton>
#include <QVBoxLayout>

namespace quilltide {

namespace {

// The section's header: chevron, icon and bold title in one focusable button.
class SectionHeader final : public QAbstractButton {
public:
    explicit SectionHeader(QWidget *parent)
        : QAbstractButton(parent) {
        setCheckable(true);
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover);
    }

    // updateHeader() fills these four values, and painting only reads them, so a theme change
    // needs no work here beyond a repaint.
    QIcon chevronOpen;
    QIcon chevronClosed;
    QIcon sectionIcon;
    QColor ring;

    QSize sizeHint() const override { return {120, 28}; }

protected:
    // x is a running left edge: the chevron starts at 4 and each icon slot takes 20 pixels, so the
    // title starts at 24 without a section icon and at 44 with one.
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        int x = 4;
        const int mid = height() / 2;
        (isChecked() ? chevronOpen : chevronClosed).paint(&painter, QRect(x, mid - 7, 14, 14));
        x += 20;
        if (!sectionIcon.isNull()) {
            sectionIcon.paint(&painter, QRect(x, mid - 7, 14, 14));
            x += 20;
        }
        QFont bold = font();
        bold.setPixelSize(13);
        bold.setWeight(QFont::DemiBold);
        painter.setFont(bold);
        // The title colour comes from the widget's Qt palette, not from the ThemePalette that
        // colours the icons and the ring.
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(QRect(x, 0, width() - x, height()), Qt::AlignLeft | Qt::AlignVCenter,
                         text());
        if (hasFocus()) {
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(QPen(ring, 1));
            // The half-pixel inset centres the one-pixel pen inside the widget, so no side of the
            // ring is clipped.
            painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
        }
    }
};

} // namespace

SidebarSection::SidebarSection(const QString &title, QWidget *body, QWidget *parent)
    : QWidget(parent)
    , m_header(new SectionHeader(this))
    , m_body(body)
    , m_title(title)
    , m_palette(ThemePalette::dark()) {
    // Checked before the connection below exists, so building the section emits no openChanged;
    // m_open already starts as true.
    m_header->setChecked(true);
    auto *top = new QHBoxLayout;
    top->setContentsMargins(8, 4, 8, 0);
    top->setSpacing(2);
    top->addWidget(m_header, 1);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 4);
    layout->setSpacing(2);
    layout->addLayout(top);
    // The section becomes the body's parent and so deletes it; body must not be null.
    body->setParent(this);
    layout->addWidget(body);
    connect(m_header, &QAbstractButton::toggled, this, [this](bool open) {
        m_open = open;
        m_body->setVisible(open);
        updateHeader();
        Q_EMIT openChanged(open);
    });
    updateHeader();
}

QAbstractButton *SidebarSection::headerButton() const {
    return m_header;
}

void SidebarSection::setIcon(const QString &iconName, const QColor &filledColour) {
    m_iconName = iconName;
    m_filled = filledColour;
    updateHeader();
}

void SidebarSection::setCount(int count) {
    m_count = count;
    updateHeader();
}

QToolButton *SidebarSection::addAction(const QString &iconName, const QString &toolTip) {
    auto *button = new QToolButton(this);
    button->setToolTip(toolTip);
    button->setAccessibleName(toolTip);
    button->setAutoRaise(true);
    button->setIconSize(QSize(16, 16));
    // Item 0 of the outer layout must stay the header row, or these casts become invalid. The
    // header has stretch 1, so buttons end up at its right in the order they were added.
    static_cast<QHBoxLayout *>(static_cast<QVBoxLayout *>(layout())->itemAt(0)->layout())
        ->addWidget(button);
    m_actions.append({button, iconName});
    updateHeader();
    return button;
}

void SidebarSection::setOpen(bool open) {
    // A real change runs the toggled handler and so emits openChanged; setting the current state
    // again emits nothing.
    m_header->setChecked(open);
    m_open = open;
    m_body->setVisible(open);
    updateHeader();
}

void SidebarSection::setPalette(const ThemePalette &palette) {
    m_palette = palette;
    updateHeader();
}

void SidebarSection::updateHeader() {
    auto *header = static_cast<SectionHeader *>(m_header);
    const QString text =
        m_count >= 0 ? QStringLiteral("%1 (%2)").arg(m_title).arg(m_count) : m_title;
    header->setText(text);
    header->setAccessibleName(text);
    // Reads m_open, so callers must store the new state before they call this method.
    header->setAccessibleDescription(m_open ? QStringLiteral("expanded")
                                            : QStringLiteral("collapsed"));
    header->chevronOpen =
        SvgIcons::icon(SvgIcons::lucide(QStringLiteral("chevron-down")), m_palette.mutedForeground);
    header->chevronClosed = SvgIcons::icon(SvgIcons::lucide(QStringLiteral("chevron-right")),
                                           m_palette.mutedForeground);
    header->ring = m_palette.ring;
    if (m_iconName.isEmpty())
        header->sectionIcon = QIcon();
    else if (m_filled.isValid())
        header->sectionIcon = SvgIcons::filledIcon(SvgIcons::lucide(m_iconName), m_filled);
    else
        header->sectionIcon =
            SvgIcons::icon(SvgIcons::lucide(m_iconName), m_palette.sidebarForeground);
    // Action icons are made here rather than in addAction(), so that a new palette recolours the
    // existing buttons too.
    for (const auto &[button, iconName] : std::as_const(m_actions))
        button->setIcon(SvgIcons::icon(SvgIcons::lucide(iconName), m_palette.sidebarForeground));
    header->update();
}

} // namespace quilltide
