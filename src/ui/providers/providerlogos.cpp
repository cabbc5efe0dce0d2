/*
 * Maps a provider to the resource path of its icon and has SvgIcons draw that path in the
 * requested colour.
 */
#include "ui/providers/providerlogos.h"

#include "ui/widgets/svgicons.h"

namespace quilltide {

QString ProviderLogos::resourceFor(ProviderId id) {
    switch (id) {
    case ProviderId::openai:
        return SvgIcons::lucide(QStringLiteral("bot"));
    case ProviderId::anthropic:
        return QStringLiteral(":/icons/simple-icons/anthropic.svg");
    case ProviderId::vercel:
        return QStringLiteral(":/icons/simple-icons/vercel.svg");
    case ProviderId::openrouter:
        return QStringLiteral(":/icons/simple-icons/openrouter.svg");
    case ProviderId::groq:
        return SvgIcons::lucide(QStringLiteral("zap"));
    case ProviderId::ollama:
        return QStringLiteral(":/icons/simple-icons/ollama.svg");
    }
    // Reached by a value that no case matches. Without a default label, compilers can warn when a
    // new provider is left out above.
    return SvgIcons::lucide(QStringLiteral("bot"));
}

QIcon ProviderLogos::icon(ProviderId id, const QColor &color) {
    return SvgIcons::icon(resourceFor(id), color);
}

} // namespace quilltide
