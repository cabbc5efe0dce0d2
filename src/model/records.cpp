/*
 * Turns the record enums into their stored texts and back, and maps a provider to its member in
 * ApiKeys and CustomModels. Both directions of a conversion share one name table, where a text's
 * position equals the enumerator's value. A new provider therefore needs its name at the matching
 * position, a place in the provider lists and a case in the switches below.
 */
#include "model/records.h"

#include <cstddef>
#include <utility>

namespace quilltide {

namespace {

// The texts double as database values and JSON members, so they must never change.
constexpr const char *providerNames[] = {"openai",     "anthropic", "vercel",
                                         "openrouter", "groq",      "ollama"};
constexpr const char *changeTypeNames[] = {"rerun", "input", "framework", "both"};
constexpr const char *versionTypeNames[] = {"main", "revision", "skill"};

// Returns the position of the match as the enumerator: "groq" is found at index 4, which is
// ProviderId::groq. The comparison is case-sensitive, so "Groq" gives nullopt.
template <typename Enum, std::size_t N>
std::optional<Enum> lookup(const char *const (&names)[N], const QString &text) {
    for (std::size_t i = 0; i < N; ++i) {
        if (text == QLatin1String(names[i]))
            return static_cast<Enum>(i);
    }
    return std::nullopt;
}

} // namespace

// Indexes the table without a range check, so `id` must be a declared enumerator.
QString providerIdToString(ProviderId id) {
    return QLatin1String(providerNames[static_cast<int>(id)]);
}

std::optional<ProviderId> providerIdFromString(const QString &text) {
    return lookup<ProviderId>(providerNames, text);
}

QList<ProviderId> allProviderIds() {
    return {ProviderId::openai,     ProviderId::anthropic, ProviderId::vercel,
            ProviderId::openrouter, ProviderId::groq,      ProviderId::ollama};
}

// States the same rule as providerTakesKey(), but separately: change both together.
QList<ProviderId> keyedProviderIds() {
    return {ProviderId::openai, ProviderId::anthropic, ProviderId::vercel, ProviderId::openrouter,
            ProviderId::groq};
}

bool providerTakesKey(ProviderId id) {
    return id != ProviderId::ollama;
}

QString changeTypeToString(ChangeType type) {
    return QLatin1String(changeTypeNames[static_cast<int>(type)]);
}

std::optional<ChangeType> changeTypeFromString(const QString &text) {
    return lookup<ChangeType>(changeTypeNames, text);
}

QString versionTypeToString(VersionType type) {
    return QLatin1String(versionTypeNames[static_cast<int>(type)]);
}

std::optional<VersionType> versionTypeFromString(const QString &text) {
    return lookup<VersionType>(versionTypeNames, text);
}

QString ApiKeys::key(ProviderId id) const {
    switch (id) {
    case ProviderId::openai:
        return openai;
    case ProviderId::anthropic:
        return anthropic;
    case ProviderId::vercel:
        return vercel;
    case ProviderId::openrouter:
        return openrouter;
    case ProviderId::groq:
        return groq;
    // Named instead of covered by a default label, so a compiler that checks enum switches can
    // report a provider added later.
    case ProviderId::ollama:
        break;
    }
    return {};
}

void ApiKeys::setKey(ProviderId id, const QString &value) {
    switch (id) {
    case ProviderId::openai:
        openai = value;
        break;
    case ProviderId::anthropic:
        anthropic = value;
        break;
    case ProviderId::vercel:
        vercel = value;
        break;
    case ProviderId::openrouter:
        openrouter = value;
        break;
    case ProviderId::groq:
        groq = value;
        break;
    case ProviderId::ollama:
        break;
    }
}

QStringList &CustomModels::models(ProviderId id) {
    // std::as_const selects the const overload; without it this function would call itself
    // endlessly. Casting const away is valid because the object is not const here.
    return const_cast<QStringList &>(std::as_const(*this).models(id));
}

const QStringList &CustomModels::models(ProviderId id) const {
    switch (id) {
    case ProviderId::openai:
        return openai;
    case ProviderId::anthropic:
        return anthropic;
    case ProviderId::vercel:
        return vercel;
    case ProviderId::openrouter:
        return openrouter;
    case ProviderId::groq:
        return groq;
    case ProviderId::ollama:
        break;
    }
    // Placed after the switch so that every path returns a reference to a member, never to a
    // temporary.
    return ollama;
}

} // namespace quilltide
