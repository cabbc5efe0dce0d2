#pragma once

#include "ui/widgets/widthclass.h"

#include <QWidget>

class QHBoxLayout;
class QSplitter;
class QVBoxLayout;

namespace quilltide {

// Two panes side by side on a draggable divider, split in half at first and never dragged
// below a share of the width, with the panes' main action: a round button riding on the
// divider in wide windows, a full-width one under the panes otherwise.
class TwoPaneView final : public QWidget {
    Q_OBJECT
public:
    // Below this share of the panes' width a pane cannot be dragged.
    static constexpr double kMinimumPaneShare = 0.3;

    explicit TwoPaneView(QWidget *parent = nullptr);

    // The panes are made as the splitter's children.
    QSplitter *splitter() const { return m_splitter; }
    // Once both panes are in: `round` and `wide` are this view's children, the two shapes of
    // the main action.
    void setActions(QWidget *round, QWidget *wide);
    // After setActions(): a second, smaller action shown with the main one, `round` under it on
    // the divider and `wide` beside it.
    void setSecondaryActions(QWidget *round, QWidget *wide);
    void setWidthClass(WidthClass widthClass);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void placeRoundAction();
    void enforcePaneMinimum();

    QSplitter *m_splitter;
    QVBoxLayout *m_panesRow;
    QWidget *m_round = nullptr;
    QWidget *m_wide = nullptr;
    QHBoxLayout *m_wideRow = nullptr;
    QWidget *m_secondRound = nullptr;
    QWidget *m_secondWide = nullptr;
    WidthClass m_widthClass = WidthClass::Wide;
    bool m_splitDone = false;
};

} // namespace quilltide
