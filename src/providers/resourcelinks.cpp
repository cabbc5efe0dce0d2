/*
 * Holds the fixed table of vendor web pages for each provider and the helpers that name and
 * arrange them. providerResourceLinks builds a provider's list, and groupResourceLinks turns such
 * a list into headed sections by category. The order of the table carries through: it sets the
 * order of the sections and of the links inside them. The functions keep no state, and every call
 * builds its lists anew.
 */
#include "providers/resourcelinks.h"

#include <algorithm>
#include <iterator>

namespace quilltide {

namespace {

// Keeps the table entries short by converting plain literals. They are read as Latin-1, so a
// character outside that set would come out wrong in a name.
ProviderResourceLink link(const char *id, const char *name, const char *url, ResourceIcon icon,
                          ResourceCategory category) {
    return {QString::fromLatin1(id), QString::fromLatin1(name), QString::fromLatin1(url), icon,
            category};
}

using I = ResourceIcon;
using C = ResourceCategory;

} // namespace

// The last enumerator leaves the switch and shares the final return with values outside the enum.
// With no default case, compilers can warn when a new enumerator is not handled; until it is, it
// would read as "code".
QString resourceIconToString(ResourceIcon icon) {
    switch (icon) {
    case ResourceIcon::globe:
        return QStringLiteral("globe");
    case ResourceIcon::key:
        return QStringLiteral("key");
    case ResourceIcon::book:
        return QStringLiteral("book");
    case ResourceIcon::dollar:
        return QStringLiteral("dollar");
    case ResourceIcon::code:
        break;
    }
    return QStringLiteral("code");
}

// Gives the bare category name, whereas resourceCategoryHeading gives the text for people. A value
// outside the enum reads as "pricing".
QString resourceCategoryToString(ResourceCategory category) {
    switch (category) {
    case ResourceCategory::models:
        return QStringLiteral("models");
    case ResourceCategory::dashboard:
        return QStringLiteral("dashboard");
    case ResourceCategory::docs:
        return QStringLiteral("docs");
    case ResourceCategory::pricing:
        break;
    }
    return QStringLiteral("pricing");
}

// The pricing heading doubles as the fallback, so a new category needs its own case here or its
// section would be titled "Pricing".
QString resourceCategoryHeading(ResourceCategory category) {
    switch (category) {
    case ResourceCategory::models:
        return QStringLiteral("Models & Pricing");
    case ResourceCategory::dashboard:
        return QStringLiteral("Dashboard & Keys");
    case ResourceCategory::docs:
        return QStringLiteral("Documentation");
    case ResourceCategory::pricing:
        break;
    }
    return QStringLiteral("Pricing");
}

// The position of an entry matters, because groupResourceLinks opens a section when it first meets
// a category. Moving a docs link to the front of a list would move the whole documentation section
// to the front too.
QList<ProviderResourceLink> providerResourceLinks(ProviderId id) {
    switch (id) {
    case ProviderId::openai:
        // Four links in four categories, so grouping gives four sections with one link each.
        return {
            link("openai-models", "Models & Pricing", "https://platform.openai.com/docs/models",
                 I::globe, C::models),
            link("openai-api-keys", "API Keys", "https://platform.openai.com/api-keys", I::key,
                 C::dashboard),
            link("openai-docs", "Documentation", "https://platform.openai.com/docs", I::book,
                 C::docs),
            link("openai-pricing", "Pricing", "https://openai.com/api/pricing/", I::dollar,
                 C::pricing),
        };
    case ProviderId::anthropic:
        return {
            link("anthropic-models", "Models",
                 "https://docs.anthropic.com/en/docs/about-claude/models/overview", I::globe,
                 C::models),
            link("anthropic-console", "Console", "https://console.anthropic.com/", I::key,
                 C::dashboard),
            link("anthropic-docs", "Documentation", "https://docs.anthropic.com/", I::book,
                 C::docs),
            link("anthropic-pricing", "Pricing", "https://www.anthropic.com/pricing", I::dollar,
                 C::pricing),
        };
    case ProviderId::ollama:
        // The last two entries lead to the same address under different ids, so an id, not a URL,
        // tells links apart. Grouping gives two sections: one link under models and two under
        // docs.
        return {
            link("ollama-models", "Model Library", "https://ollama.com/library", I::globe,
                 C::models),
            link("ollama-docs", "Documentation", "https://github.com/ollama/ollama", I::book,
                 C::docs),
            link("ollama-github", "GitHub", "https://github.com/ollama/ollama", I::code, C::docs),
        };
    case ProviderId::vercel:
        // All three share the docs category and so form a single section.
        return {
            link("vercel-ai", "AI SDK", "https://vercel.com/ai-gateway/models", I::globe, C::docs),
            link("vercel-docs", "Documentation", "https://ai-sdk.dev/docs", I::book, C::docs),
            link("vercel-github", "GitHub", "https://github.com/vercel/ai", I::code, C::docs),
        };
    case ProviderId::openrouter:
        return {
            link("openrouter-models", "Models", "https://openrouter.ai/models", I::globe,
                 C::models),
            link("openrouter-keys", "API Keys", "https://openrouter.ai/settings/keys", I::key,
                 C::dashboard),
            link("openrouter-docs", "Documentation", "https://openrouter.ai/docs/quickstart",
                 I::book, C::docs),
            link("openrouter-pricing", "Pricing", "https://openrouter.ai/models", I::dollar,
                 C::pricing),
        };
    case ProviderId::groq:
        return {
            link("groq-models", "Models", "https://console.groq.com/docs/models", I::globe,
                 C::models),
            link("groq-keys", "API Keys", "https://console.groq.com/keys", I::key, C::dashboard),
            link("groq-docs", "Documentation", "https://console.groq.com/docs/quickstart", I::book,
                 C::docs),
            link("groq-pricing", "Pricing", "https://groq.com/pricing", I::dollar, C::pricing),
        };
    }
    // Reached only by a value that matches none of the cases.
    return {};
}

// Searches the groups built so far for each link, which is cheap because there can be no more
// groups than distinct categories. Categories docs, models, docs give two groups: docs with the
// first and third link, then models with the second. An empty list gives no groups.
QList<ResourceLinkGroup> groupResourceLinks(const QList<ProviderResourceLink> &links) {
    QList<ResourceLinkGroup> groups;
    for (const ProviderResourceLink &item : links) {
        auto found = std::find_if(groups.begin(), groups.end(), [&](const ResourceLinkGroup &g) {
            return g.category == item.category;
        });
        if (found == groups.end()) {
            groups.append({item.category, resourceCategoryHeading(item.category), {}});
            // Appending may move the list's storage and invalidate iterators, so `found` is taken
            // again and now points at the new group.
            found = std::prev(groups.end());
        }
        found->links.append(item);
    }
    return groups;
}

} // namespace quilltide
