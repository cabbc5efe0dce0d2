#pragma once

#include <QCheckBox>

namespace quilltide {

// A check box whose label wraps onto more lines instead of being cut at the dialog's edge.
class WrappingCheckBox final : public QCheckBox {
    Q_OBJECT
public:
    explicit WrappingCheckBox(QWidget *parent = nullptr);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool hitButton(const QPoint &pos) const override;

private:
    // Where the label starts: after the box and the style's spacing.
    int labelLeft() const;
    QRect labelRect(int width, int height) const;
};

} // namespace quilltide
