#pragma once

#include "refine/compare/comparisonanswer.h"

#include <QString>

#include <optional>

namespace quilltide {

// The texts a comparison column shows for its figures.
class ComparisonFigureText final {
public:
    // "420 ms" below a second, else "3.10 s".
    static QString duration(qint64 milliseconds);
    // "First token 420 ms · Total 3.10 s"; the first token as "–" when none arrived.
    static QString timing(const ComparisonFigures &figures);
    // "Tokens 1,200 in · 340 out", a count the provider did not report as "–".
    static QString tokens(const ComparisonFigures &figures);
    // The cost, or "No price" for a model without one (or a call without its usage).
    static QString cost(const ComparisonFigures &figures);
    // "Similarity 87%"; empty without a figure.
    static QString similarity(std::optional<double> share);
};

} // namespace quilltide
