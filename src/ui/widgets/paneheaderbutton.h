#pragma once

#include <QToolButton>

namespace quilltide {

// A flat icon button in a pane's title row (copy, paste, clear, save...), named by its tooltip
// for screen readers.
class PaneHeaderButton final : public QToolButton {
    Q_OBJECT
public:
    // `tip` may be left empty by a pane that names the button by its state later.
    PaneHeaderButton(const char *objectName, const QString &tip, QWidget *parent);
};

} // namespace quilltide
