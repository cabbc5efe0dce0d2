#pragma once

#include "model/records.h"

#include <QHash>
#include <QObject>

#include <qcoro/qcorotask.h>

namespace quilltide {

// Limits how many calls go to one provider at once; the others wait their turn in the order
// they asked. Every acquire() that resolved is matched by one release().
class ProviderSlots final : public QObject {
    Q_OBJECT
public:
    explicit ProviderSlots(int perProvider, QObject *parent = nullptr);
    // Callers still waiting resume and find the slots gone.
    ~ProviderSlots() override;

    QCoro::Task<> acquire(ProviderId provider);
    void release(ProviderId provider);
    int inUse(ProviderId provider) const { return m_inUse.value(static_cast<int>(provider)); }

Q_SIGNALS:
    void released();

private:
    int m_perProvider;
    // By provider.
    QHash<int, int> m_inUse;
    QHash<int, quint64> m_nextTicket;
    QHash<int, quint64> m_serving;
};

} // namespace quilltide
