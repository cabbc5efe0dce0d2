#pragma once

#include "refine/keepchecks/keepreport.h"

#include <QList>
#include <QString>

namespace quilltide {

// The words shown for a keep report, the instruction a retry adds, and where the dropped
// items stand in the input.
class KeepSummary final {
public:
    struct Range {
        qsizetype start = 0;
        qsizetype length = 0;
        bool operator==(const Range &) const = default;
    };

    // "✓ kept 3 placeholders, 1 code block" when nothing was dropped.
    static QString keptLine(const KeepReport &report);
    // "2 placeholders dropped: {{tone}}, {{audience}}", one part per kind joined by " · ".
    static QString droppedLine(const KeepReport &report);
    // keptLine() or droppedLine(), whichever applies.
    static QString line(const KeepReport &report);
    // Added to the system message of "Retry keeping them": names every dropped item.
    static QString retryInstruction(const KeepReport &report);
    // Where the dropped items occur in `input`, in text order; items it does not hold are
    // left out.
    static QList<Range> locate(const QString &input, const KeepReport &report);
};

} // namespace quilltide
