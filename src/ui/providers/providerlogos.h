#pragma once

#include "model/records.h"

#include <QColor>
#include <QIcon>

namespace quilltide {

// The mark shown beside each provider's name: the vendor's brand mark where the bundled
// icon set has one, a Lucide symbol where it does not (OpenAI, Groq).
class ProviderLogos final {
public:
    static QString resourceFor(ProviderId id);
    static QIcon icon(ProviderId id, const QColor &color);
};

} // namespace quilltide
