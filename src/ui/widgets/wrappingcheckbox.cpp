/*
 * Measures and paints a check box whose label may run over several lines. The style places the
 * box, and one label rectangle to its right serves both the height calculation and the painting,
 * so text is drawn in the width it was measured for.
 */
#include "ui/widgets/wrappingcheckbox.h"

#include <QStyleOptionButton>
#include <QStylePainter>

namespace quilltide {

namespace {

constexpr int kPreferredLabelWidth = 280;
constexpr int kFlags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap;

} // namespace

WrappingCheckBox::WrappingCheckBox(QWidget *parent)
    : QCheckBox(parent) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

int WrappingCheckBox::labelLeft() const {
    QStyleOptionButton option;
    initStyleOption(&option);
    option.text.clear();
    const QRect box = style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, this);
    // QRect::right() is the last pixel inside the box, hence the + 1: a box ending at pixel 15
    // with a spacing of 6 puts the label at 22.
    return box.right() + 1 + style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, &option, this);
}

QRect WrappingCheckBox::labelRect(int width, int height) const {
    const int left = labelLeft();
    // Stays 1 px wide even where the widget is narrower than the box.
    return QRect(left, 0, std::max(1, width - left), height);
}

int WrappingCheckBox::heightForWidth(int width) const {
    // 10000 only gives the text ample height to wrap in; the result uses the wrapped text's own
    // height.
    const QRect text = fontMetrics().boundingRect(labelRect(width, 10000), kFlags, this->text());
    // As tall as the plain check box at least, so one line looks as before.
    return std::max(QCheckBox::sizeHint().height(), text.height() + 6);
}

QSize WrappingCheckBox::sizeHint() const {
    // A short label keeps its natural width; a longer one is held to 280 px and wraps.
    const int width = std::min(QCheckBox::sizeHint().width(), labelLeft() + kPreferredLabelWidth);
    return {width, heightForWidth(width)};
}

QSize WrappingCheckBox::minimumSizeHint() const {
    return {labelLeft() + 80, QCheckBox::minimumSizeHint().height()};
}

bool WrappingCheckBox::hitButton(const QPoint &pos) const {
    return rect().contains(pos);
}

void WrappingCheckBox::paintEvent(QPaintEvent *) {
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    // The box and the focus frame from the style; the label, wrapped, drawn here.
    option.text.clear();
    painter.drawControl(QStyle::CE_CheckBox, option);
    painter.setPen(
        palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    painter.drawText(labelRect(width(), height()), kFlags, text());
}

} // namespace quilltide
