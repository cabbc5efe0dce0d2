#pragma once

#include "storage/analyticssummary.h"

#include <QColor>
#include <QFrame>

class QLabel;
class QVBoxLayout;

namespace quilltide {

// The card of one dashboard tab: a title, a description and one block per provider or model
// with its name in its name colour, its calls, its tokens and what it cost.
class AnalyticsBreakdownCard final : public QFrame {
    Q_OBJECT
public:
    enum class Keys { providers, models };

    // What one block shows.
    struct Block {
        QString name;
        QColor nameColor;
        QString calls;
        QString tokens;
        QString cost;
        QString costNote;
    };

    AnalyticsBreakdownCard(Keys keys, QWidget *parent = nullptr);

    // Providers in the given order; models from the highest cost down, equal costs keeping
    // the given order.
    void setGroups(const QList<AnalyticsGroup> &groups);
    const QList<Block> &blocks() const { return m_blocks; }

    // The colour a name is drawn in.
    static QColor colorFor(const QString &name);

private:
    Keys m_keys;
    QVBoxLayout *m_blockLayout;
    QList<Block> m_blocks;
};

} // namespace quilltide
