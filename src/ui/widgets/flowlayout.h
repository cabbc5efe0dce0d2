#pragma once

#include <QLayout>
#include <QList>

namespace quilltide {

// Lays its items out left to right at their preferred sizes and starts a new line when the
// next one would not fit, so a row of buttons wraps instead of being cut off in a narrow
// window. An item wider than the whole line gets the line's width (and, when its height
// follows its width, as a wrapped text's does, the height for it). Items that grow sideways
// share what their line leaves, up to their maximum width. An item aligned right
// (QLayout::setAlignment) goes with the items after it to the right end of its line.
class FlowLayout final : public QLayout {
public:
    explicit FlowLayout(QWidget *parent = nullptr, int spacing = 8);
    ~FlowLayout() override;

    void addItem(QLayoutItem *item) override;
    int count() const override;
    QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;

    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect &rect) override;

private:
    // Places the items in `rect` (only measures when `place` is false); returns the height.
    int arrange(const QRect &rect, bool place) const;

    QList<QLayoutItem *> m_items;
    int m_gap;
};

} // namespace quilltide
