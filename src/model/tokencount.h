#pragma once

#include <QtGlobal>

#include <limits>
#include <optional>

namespace quilltide {

// Token counts as reported by providers and stored with each call. A count below 1 or beyond
// what a double holds exactly (2^53 - 1) cannot be a real call's: it is treated as unknown,
// and sums saturate instead of overflowing.
struct TokenCount {
    static constexpr qint64 kMax = (qint64(1) << 53) - 1;

    static constexpr std::optional<qint64> plausible(qint64 count) {
        return count >= 1 && count <= kMax ? std::optional<qint64>(count) : std::nullopt;
    }
    // `count` when plausible, else 0.
    static constexpr qint64 orZero(qint64 count) { return plausible(count).value_or(0); }
    // `sum` + `count`, held at the largest qint64 instead of wrapping.
    static constexpr qint64 saturatingAdd(qint64 sum, qint64 count) {
        qint64 result = 0;
        if (__builtin_add_overflow(sum, count, &result))
            return count > 0 ? std::numeric_limits<qint64>::max()
                             : std::numeric_limits<qint64>::min();
        return result;
    }
};

} // namespace quilltide
