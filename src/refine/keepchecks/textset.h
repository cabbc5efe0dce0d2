#pragma once

#include <QString>

#include <unordered_set>

namespace quilltide {

// A set of short texts for the keep-checks. A plain FNV-1a hash: QSet's seeded hash of a
// QString cost six times as much, and a 100 KB prompt holds thousands of items.
struct TextHash {
    size_t operator()(const QString &text) const noexcept {
        size_t hash = 14695981039346656037ULL;
        for (const QChar c : text) {
            hash ^= c.unicode();
            hash *= 1099511628211ULL;
        }
        return hash;
    }
};

using TextSet = std::unordered_set<QString, TextHash>;

} // namespace quilltide
