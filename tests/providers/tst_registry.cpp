#include "model/records.h"
#include "providers/modelcatalogue.h"
#include "providers/providerregistry.h"
#include "providers/resourcelinks.h"

#include <QSet>
#include <QTest>
#include <QUrl>

using namespace quilltide;

class TestRegistry : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void providersAndGroups() {
        using P = ProviderId;
        QCOMPARE(providerDisplayOrder(),
                 QList<P>({P::openai, P::anthropic, P::ollama, P::vercel, P::openrouter, P::groq}));
        QStringList names;
        for (P id : providerDisplayOrder())
            names << providerDisplayName(id);
        QCOMPARE(names,
                 QStringList({"OpenAI", "Anthropic", "Ollama", "Vercel AI", "OpenRouter", "Groq"}));

        QCOMPARE(providerGroupMembers(ProviderGroup::local), QList<P>({P::ollama}));
        QCOMPARE(providerGroupMembers(ProviderGroup::gateway),
                 QList<P>({P::vercel, P::openrouter}));
        QCOMPARE(providerGroupMembers(ProviderGroup::providers),
                 QList<P>({P::openai, P::anthropic, P::groq}));
        for (ProviderGroup group : providerGroups())
            for (P id : providerGroupMembers(group))
                QCOMPARE(providerGroup(id), group);
        QCOMPARE(providerGroup(static_cast<P>(99)), ProviderGroup::providers);
        QCOMPARE(providerGroupToString(ProviderGroup::gateway), QStringLiteral("gateway"));
    }

    void keyHints() {
        QCOMPARE(keyPlaceholder(ProviderId::openai), QStringLiteral("sk-..."));
        QCOMPARE(keyPlaceholder(ProviderId::anthropic), QStringLiteral("sk-ant-..."));
        QCOMPARE(keyPlaceholder(ProviderId::openrouter), QStringLiteral("sk-or-..."));
        QCOMPARE(keyPlaceholder(ProviderId::groq), QStringLiteral("gsk_..."));
        QCOMPARE(keyPlaceholder(ProviderId::vercel), QStringLiteral("API key"));
        QCOMPARE(keyPlaceholder(static_cast<ProviderId>(99)), QStringLiteral("API key"));
    }

    // The settings' defaults and the registry's bases are one and the same.
    void defaultBases() {
        const AppSettings settings;
        QCOMPARE(settings.ollamaBaseUrl, defaultOllamaBaseUrl());
        QCOMPARE(settings.vercelGatewayUrl, defaultVercelGatewayUrl());
        QCOMPARE(settings.openrouterGatewayUrl, defaultOpenrouterGatewayUrl());
        QCOMPARE(defaultOllamaBaseUrl(), QStringLiteral("http://localhost:11434"));
        QCOMPARE(defaultVercelGatewayUrl(), QStringLiteral("https://ai-gateway.vercel.sh/v1"));
        QCOMPARE(defaultOpenrouterGatewayUrl(), QStringLiteral("https://openrouter.ai/api/v1"));
    }

    void catalogue() {
        QStringList ids;
        for (const CatalogueModel &model : builtInModels(ProviderId::anthropic))
            ids << model.id;
        QCOMPARE(ids, QStringList({"claude-haiku-4-5", "claude-sonnet-4-5", "claude-opus-4-5",
                                   "claude-sonnet-4-6", "claude-opus-4-8"}));
        QCOMPARE(builtInModels(ProviderId::vercel).at(2),
                 (CatalogueModel{"anthropic/claude-haiku-4.5", "Claude Haiku 4.5"}));
        QCOMPARE(builtInModels(ProviderId::groq).last(),
                 (CatalogueModel{"groq/compound-mini", "Groq Compound Mini"}));
        int total = 0;
        for (ProviderId id : providerDisplayOrder())
            total += int(builtInModels(id).size());
        QCOMPARE(total, 24);
        QVERIFY(builtInModels(static_cast<ProviderId>(99)).isEmpty());
    }

    // Switching provider picks its first model.
    void firstModels() {
        QCOMPARE(firstModel(ProviderId::openai), QStringLiteral("gpt-5-mini-2025-08-07"));
        QCOMPARE(firstModel(ProviderId::anthropic), QStringLiteral("claude-haiku-4-5"));
        QCOMPARE(firstModel(ProviderId::ollama), QStringLiteral("llama3.2"));
        QCOMPARE(firstModel(ProviderId::vercel), QStringLiteral("google/gemini-2.5-flash-lite"));
        QCOMPARE(firstModel(ProviderId::openrouter), QStringLiteral("openai/gpt-5-nano"));
        QCOMPARE(firstModel(ProviderId::groq), QStringLiteral("llama-3.3-70b-versatile"));
        // The fresh settings' model is not among OpenAI's options and stays as it is.
        const AppSettings settings;
        QCOMPARE(settings.model, QStringLiteral("gpt-4o-mini"));
        for (const ModelOption &option : modelOptions(ProviderId::openai, settings.customModels))
            QVERIFY(option.value != settings.model);
    }

    void customModelsFollowTheCatalogue() {
        CustomModels custom;
        custom.ollama = {QStringLiteral("qwen2.5-coder:7b"), QStringLiteral("mistral")};
        custom.openai = {QStringLiteral("not-for-ollama")};
        QCOMPARE(modelOptions(ProviderId::ollama, custom),
                 QList<ModelOption>({{"Llama 3.2", "llama3.2", false},
                                     {"qwen2.5-coder:7b (custom)", "qwen2.5-coder:7b", true},
                                     {"mistral (custom)", "mistral", true}}));
        QVERIFY(modelOptions(static_cast<ProviderId>(99), custom).isEmpty());
    }

    void resourceLinks() {
        QSet<QString> ids;
        for (ProviderId id : providerDisplayOrder()) {
            for (const ProviderResourceLink &link : providerResourceLinks(id)) {
                QVERIFY2(!ids.contains(link.id), qPrintable(link.id));
                ids.insert(link.id);
                const QUrl url(link.url);
                QVERIFY2(url.isValid() && url.scheme() == u"https", qPrintable(link.url));
            }
        }
        QCOMPARE(ids.size(), 22);
        QVERIFY(providerResourceLinks(static_cast<ProviderId>(99)).isEmpty());
        // Two rows share one page where the vendor has only one.
        const auto ollama = providerResourceLinks(ProviderId::ollama);
        QCOMPARE(ollama.at(1).url, ollama.at(2).url);
        const auto openrouter = providerResourceLinks(ProviderId::openrouter);
        QCOMPARE(openrouter.at(0).url, openrouter.at(3).url);
    }

    void linkGroups_data() {
        QTest::addColumn<int>("provider");
        QTest::addColumn<QStringList>("headings");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("ollama") << int(ProviderId::ollama)
                                << QStringList{"Models & Pricing", "Documentation"}
                                << QStringList{"Model Library", "|", "Documentation", "GitHub"};
        QTest::newRow("vercel") << int(ProviderId::vercel) << QStringList{"Documentation"}
                                << QStringList{"AI SDK", "Documentation", "GitHub"};
        QTest::newRow("openai") << int(ProviderId::openai)
                                << QStringList{"Models & Pricing", "Dashboard & Keys",
                                               "Documentation", "Pricing"}
                                << QStringList{"Models & Pricing", "|", "API Keys", "|",
                                               "Documentation",    "|", "Pricing"};
    }
    void linkGroups() {
        QFETCH(int, provider);
        QFETCH(QStringList, headings);
        QFETCH(QStringList, names);
        const auto groups = groupResourceLinks(providerResourceLinks(ProviderId(provider)));
        QStringList seenHeadings;
        QStringList seenNames;
        for (const ResourceLinkGroup &group : groups) {
            seenHeadings << group.heading;
            if (!seenNames.isEmpty())
                seenNames << QStringLiteral("|");
            for (const ProviderResourceLink &link : group.links)
                seenNames << link.name;
        }
        QCOMPARE(seenHeadings, headings);
        QCOMPARE(seenNames, names);
    }

    // Groups follow first occurrence, links keep list order inside their group.
    void groupingKeepsFirstSeenOrder() {
        const auto make = [](const char *id, ResourceCategory category) {
            return ProviderResourceLink{id, id, "https://x.test/", ResourceIcon::globe, category};
        };
        const auto groups = groupResourceLinks({make("a", ResourceCategory::pricing),
                                                make("b", ResourceCategory::docs),
                                                make("c", ResourceCategory::pricing)});
        QCOMPARE(groups.size(), 2);
        QCOMPARE(groups[0].heading, QStringLiteral("Pricing"));
        QCOMPARE(groups[0].links.size(), 2);
        QCOMPARE(groups[0].links[1].id, QStringLiteral("c"));
        QCOMPARE(groups[1].category, ResourceCategory::docs);
    }
};

QTEST_GUILESS_MAIN(TestRegistry)
#include "tst_registry.moc"
