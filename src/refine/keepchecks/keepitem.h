#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace quilltide {

// What a keep-check looks for in a rewrite.
enum class KeepKind {
    placeholder,
    codeBlock,
    inlineCode,
    url,
    path,
    number,
    quote,
    language,
    answer,
};

inline constexpr int keepKindCount = 9;

// "placeholder", "codeBlock", ...: the names used in stored checks and in JSON output.
QString keepKindToString(KeepKind kind);
std::optional<KeepKind> keepKindFromString(const QString &text);

// One thing of the input that the result lost; for language and answer, what went wrong.
struct KeepItem {
    KeepKind kind = KeepKind::placeholder;
    QString text;

    bool operator==(const KeepItem &) const = default;
};

// What one rule found: how many of its items the result kept and which it dropped.
struct RuleOutcome {
    int kept = 0;
    QList<KeepItem> dropped;
};

} // namespace quilltide
