#pragma once

#include "ui/widgets/busyactionbutton.h"

namespace quilltide {

// The refine button. Round with an arrow on the handle between the panes; in narrow windows a
// full-width button under them with a sparkle and its label. While the pipeline runs it is a
// stop control: a square inside a turning spinner (round) or a square and "Stop generating".
class MainActionButton final : public BusyActionButton {
    Q_OBJECT
public:
    explicit MainActionButton(Shape shape, QWidget *parent = nullptr);

    // The keys that run the main action from the input box, as the tooltip shows them.
    static QString shortcutText();

    // Idle: `label` ("Revise Prompt" or "Refine Prompt"), which the round button shows as its
    // tooltip and the wide one as its text, with the shortcut in the tooltip. Busy: the stop
    // control, "Stop generating".
    void setState(const QString &label, bool busy);
};

} // namespace quilltide
