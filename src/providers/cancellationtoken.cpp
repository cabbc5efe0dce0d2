/*
 * Sets the flag before emitting, so a slot calling cancel() again returns at once.
 */
#include "providers/cancellationtoken.h"

namespace quilltide {

void CancellationToken::cancel() {
    if (m_cancelled)
        return;
    m_cancelled = true;
    Q_EMIT cancelled();
}

} // namespace quilltide
