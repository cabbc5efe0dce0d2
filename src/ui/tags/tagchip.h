#pragma once

#include "model/records.h"
#include "ui/theme/themepalette.h"

#include <QWidget>

class QToolButton;

namespace quilltide {

// One tag as a widget: the shared chip look, and, when removable, a small x button inside the
// chip that asks for the tag to be taken out of whatever holds it.
class TagChip final : public QWidget {
    Q_OBJECT
public:
    TagChip(const Tag &tag, bool removable, QWidget *parent = nullptr);

    const Tag &tag() const { return m_tag; }
    void setPalette(const ThemePalette &palette);
    // Null unless the chip is removable.
    QToolButton *removeButton() const { return m_remove; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

Q_SIGNALS:
    void removeRequested(const QString &tagId);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Tag m_tag;
    QToolButton *m_remove = nullptr;
    ThemePalette m_palette;
};

} // namespace quilltide
