#pragma once

#include <QLatin1String>
#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include "model/utf8text.h"

#include <optional>

namespace quilltide {

// The AI providers the application can talk to; the order is the display and key order.
enum class ProviderId { openai, anthropic, vercel, openrouter, groq, ollama };

QString providerIdToString(ProviderId id);
// Exact lower-case ids only; anything else is not a provider.
std::optional<ProviderId> providerIdFromString(const QString &text);
// All six providers: openai, anthropic, vercel, openrouter, groq, ollama.
QList<ProviderId> allProviderIds();
// The five providers that take an API key (all but ollama), in key order.
QList<ProviderId> keyedProviderIds();
bool providerTakesKey(ProviderId id);

// Why a version differs from the one before it.
enum class ChangeType { rerun, input, framework, both };

QString changeTypeToString(ChangeType type);
std::optional<ChangeType> changeTypeFromString(const QString &text);

// What the id of a tag link names: a chat's first version, a revision, or a skill.
enum class VersionType { main, revision, skill };

QString versionTypeToString(VersionType type);
std::optional<VersionType> versionTypeFromString(const QString &text);

// A user-defined label that can be attached to versions and skills.
struct Tag {
    QString id;
    QString name;
    std::optional<QString> color; // "#rrggbb"
    qint64 createdAt = 0;

    bool operator==(const Tag &) const = default;
};

// A later version of a chat (versions 2, 3, ...).
struct Revision {
    QString id;
    QString content;
    qint64 timestamp = 0;
    QString model;
    bool isBookmarked = false;
    std::optional<qint64> bookmarkedAt;
    QString inputPrompt;
    QString systemPromptId;
    QString systemPromptName;
    ChangeType changeType = ChangeType::rerun;
    std::optional<QList<Tag>> tags;
    // Memory only: set by the compress action, never stored in the database.
    bool isCompressed = false;
    // What the keep-checks found, as JSON text; absent when they did not run.
    std::optional<QString> keepCheck;

    bool operator==(const Revision &) const = default;
};

// One refinement chat; its own refinedPrompt is version 1, its revisions follow.
struct HistoryItem {
    QString id;
    // Held as UTF-8: every chat of the history keeps them in memory.
    Utf8Text originalPrompt;
    Utf8Text refinedPrompt;
    std::optional<QString> title;
    QString model;
    qint64 timestamp = 0;
    bool isBookmarked = false;
    std::optional<qint64> bookmarkedAt;
    std::optional<QString> folderId;
    QString systemPromptId;
    // Kept so the name survives deletion of the template.
    QString systemPromptName;
    QList<Revision> revisions;
    std::optional<QList<Tag>> tags;
    // Memory only: the sidebar badge, absent on chats loaded from the database.
    std::optional<QString> category;
    // The keep-checks of version 1, as JSON text; absent when they did not run.
    std::optional<QString> keepCheck;

    bool operator==(const HistoryItem &) const = default;
};

// A folder that holds chats and skills.
struct Folder {
    QString id;
    QString name;
    qint64 createdAt = 0;
    bool isDefault = false;

    bool operator==(const Folder &) const = default;
};

// The id of the folder created with the database; it cannot be deleted.
inline constexpr QLatin1String defaultFolderId("default-folder");

// A link from a Tag to one version of a chat or to one skill.
struct VersionTag {
    QString id;
    QString versionId;
    VersionType versionType = VersionType::main;
    QString tagId;
    qint64 createdAt = 0;

    bool operator==(const VersionTag &) const = default;
};

// A prompt template ("framework"): the system message sent with a refinement.
struct SystemPrompt {
    QString id;
    QString name;
    QString content;
    std::optional<QString> description;
    bool isDefault = false;
    // One of text, code, image, video, agent, user; see effectiveCategory().
    std::optional<QString> category;

    bool operator==(const SystemPrompt &) const = default;
};

// One file of a generated skill package; path is relative and starts with the skill name.
struct SkillFile {
    QString path;
    QString content;
    QString label;

    bool operator==(const SkillFile &) const = default;
};

// The files generated for one agent skill.
struct SkillPackage {
    QString name;
    QList<SkillFile> files;

    bool operator==(const SkillPackage &) const = default;
};

// A generated agent skill saved to the library.
struct Skill {
    QString id;
    QString name;
    QString description;
    QStringList frameworks;
    SkillPackage skillPackage;
    qint64 timestamp = 0;
    int version = 1;
    std::optional<QString> parentId;
    bool isBookmarked = false;
    std::optional<qint64> bookmarkedAt;
    std::optional<QString> folderId;
    QList<Tag> tags;

    bool operator==(const Skill &) const = default;
};

// One metered AI call; counts and cost are absent when the provider or price table gave none.
struct AnalyticsEntry {
    QString id;
    std::optional<QString> historyId;
    std::optional<qint64> inputTokens;
    std::optional<qint64> outputTokens;
    std::optional<qint64> totalTokens;
    QString model;
    ProviderId provider = ProviderId::openai;
    qint64 requestTime = 0;
    qint64 responseTime = 0;
    qint64 duration = 0;
    std::optional<double> cost;
    qint64 timestamp = 0;
    // A call of a model comparison: it made no version unless one of its answers was kept,
    // which names that version here.
    bool comparisonRun = false;
    std::optional<QString> versionId;

    bool operator==(const AnalyticsEntry &) const = default;
};

// API keys by provider. Held in memory only: the vault owns them.
struct ApiKeys {
    QString openai;
    QString anthropic;
    QString vercel;
    QString openrouter;
    QString groq;

    // "" for ollama, which takes no key.
    QString key(ProviderId id) const;
    // Does nothing for ollama.
    void setKey(ProviderId id, const QString &value);

    bool operator==(const ApiKeys &) const = default;
};

// Model ids the user added to each provider's catalogue.
struct CustomModels {
    QStringList openai;
    QStringList anthropic;
    QStringList vercel;
    QStringList ollama;
    QStringList openrouter;
    QStringList groq;

    QStringList &models(ProviderId id);
    const QStringList &models(ProviderId id) const;

    bool operator==(const CustomModels &) const = default;
};

// The capture hotkey; shortcut is a "+"-joined accelerator, "" for none.
struct GlobalHotkey {
    bool enabled = false;
    QString shortcut;

    bool operator==(const GlobalHotkey &) const = default;
};

// The default selected template.
inline constexpr QLatin1String generalEnhancerTemplateId("general-enhancer");
// The first built-in template: the one looked up when no template id is selected.
inline constexpr QLatin1String firstBuiltInTemplateId("costar-framework");

// The user settings. A default-constructed value holds the defaults, except that
// systemPrompts is empty: the built-in templates come from defaultAppSettings().
struct AppSettings {
    ApiKeys apiKeys;
    ProviderId provider = ProviderId::openai;
    QString model = QStringLiteral("gpt-4o-mini");
    QString ollamaBaseUrl = QStringLiteral("http://localhost:11434");
    QString vercelGatewayUrl = QStringLiteral("https://ai-gateway.vercel.sh/v1");
    QString openrouterGatewayUrl = QStringLiteral("https://openrouter.ai/api/v1");
    CustomModels customModels;
    QList<SystemPrompt> systemPrompts;
    QString selectedPromptId = QString(generalEnhancerTemplateId);
    GlobalHotkey globalHotkey{true, QStringLiteral("CommandOrControl+Shift+Q")};
    // Check every rewrite for what it dropped; stored in the document only when switched off.
    bool keepChecks = true;
    // Put the user's own clipboard back after a paste into another window; stored in the
    // document only when switched on.
    bool keepClipboard = false;
    // Press the paste keys in other applications through the desktop, which asks the user
    // once per session (GNOME and KDE on Wayland); stored only when switched on.
    bool pasteIntoOthers = false;

    bool operator==(const AppSettings &) const = default;
};

} // namespace quilltide
