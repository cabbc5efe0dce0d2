/*
 * Works out which provider/model pairs a comparison can offer, which of them to preselect, and
 * what keeps a pair from being sent. available() filters providers through problem(), and its
 * ordered result is meant as the input of initial(), which picks from the front.
 */
#include "refine/compare/comparisonchoices.h"

#include "providers/modelcatalogue.h"
#include "providers/ollamamodellist.h"
#include "providers/providerregistry.h"

namespace quilltide {

QList<ComparisonPair> ComparisonChoices::available(const AppSettings &settings,
                                                   const QStringList &ollamaInstalled) {
    QList<ComparisonPair> pairs;
    // Drops pairs without a model and repeats; the first one added keeps its place.
    const auto add = [&pairs](const ComparisonPair &pair) {
        if (!pair.model.isEmpty() && !pairs.contains(pair))
            pairs.append(pair);
    };
    // Added without asking problem(), so the current pair is listed even when its key is missing.
    add({settings.provider, settings.model});
    for (const ProviderId provider : providerDisplayOrder()) {
        // The dash is a filler that passes the model check, so only a missing key or gateway URL
        // can rule the provider out here.
        if (!problem({provider, QStringLiteral("-")}, settings).isEmpty())
            continue;
        // Ollama needs no key: it counts as set up once it is in use or has models.
        if (provider == ProviderId::ollama && settings.provider != provider &&
            ollamaInstalled.isEmpty() && settings.customModels.ollama.isEmpty())
            continue;
        QList<ModelOption> options = modelOptions(provider, settings.customModels);
        if (provider == ProviderId::ollama)
            options = OllamaModelList::merged(options, ollamaInstalled);
        for (const ModelOption &option : std::as_const(options))
            add({provider, option.value});
    }
    return pairs;
}

QList<ComparisonPair> ComparisonChoices::initial(const QList<ComparisonPair> &available,
                                                 int count) {
    QList<ComparisonPair> chosen;
    // Other providers first: a comparison is most telling across vendors.
    for (const ComparisonPair &pair : available) {
        if (chosen.size() >= count)
            break;
        const bool providerTaken =
            std::any_of(chosen.begin(), chosen.end(),
                        [&pair](const ComparisonPair &c) { return c.provider == pair.provider; });
        if (!providerTaken)
            chosen.append(pair);
    }
    // Fills the places left over, in list order. With P:a, P:b, Q:c and a count of 3, the first
    // pass takes P:a and Q:c, and this one adds P:b.
    for (const ComparisonPair &pair : available) {
        if (chosen.size() >= count)
            break;
        if (!chosen.contains(pair))
            chosen.append(pair);
    }
    return chosen;
}

QString ComparisonChoices::problem(const ComparisonPair &pair, const AppSettings &settings) {
    if (pair.model.trimmed().isEmpty())
        return QStringLiteral("No model chosen");
    // Returns before the key check, as Ollama runs without one.
    if (pair.provider == ProviderId::ollama)
        return {};
    if (settings.apiKeys.key(pair.provider).isEmpty())
        return QStringLiteral("No API key for %1").arg(providerDisplayName(pair.provider));
    if (pair.provider == ProviderId::vercel && settings.vercelGatewayUrl.isEmpty())
        return QStringLiteral("Vercel AI Gateway URL is required");
    return {};
}

} // namespace quilltide
