#include "refine/compare/providerslots.h"

#include "host/nextsignal.h"

#include <QPointer>

namespace quilltide {

ProviderSlots::ProviderSlots(int perProvider, QObject *parent)
    : QObject(parent)
    , m_perProvider(perProvider) {}

ProviderSlots::~ProviderSlots() {
    Q_EMIT released();
}

QCoro::Task<> ProviderSlots::acquire(ProviderId provider) {
    // Tickets keep the order of asking: a later caller never overtakes a waiting one.
    const int key = static_cast<int>(provider);
    const quint64 ticket = m_nextTicket[key]++;
    QPointer<ProviderSlots> self(this);
    while (m_serving.value(key) != ticket || m_inUse.value(key) >= m_perProvider) {
        co_await nextSignal(this, &ProviderSlots::released);
        if (!self)
            co_return;
    }
    ++m_serving[key];
    ++m_inUse[key];
    // The next in line may fit too.
    Q_EMIT released();
}

void ProviderSlots::release(ProviderId provider) {
    const int key = static_cast<int>(provider);
    if (m_inUse.value(key) > 0)
        --m_inUse[key];
    Q_EMIT released();
}

} // namespace quilltide
