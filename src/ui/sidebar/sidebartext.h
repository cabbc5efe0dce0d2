#pragma once

#include "model/records.h"

#include <QDate>
#include <QString>

namespace quilltide {

// The texts the sidebar derives from records: shortened titles and day labels.
class SidebarText final {
public:
    static constexpr int kTitleLimit = 30;

    // `text` cut to its first 30 UTF-16 units, trimmed at both ends and followed by "...",
    // when it is longer than that; otherwise unchanged.
    static QString shortened(const QString &text);
    // The chat's title, or its first input when the title is empty or absent, shortened.
    static QString chatTitle(const HistoryItem &chat);
    // The title the Rename Chat dialog starts from: the whole title or first input.
    static QString fullChatTitle(const HistoryItem &chat);
    // The skill's name, or its description when the name is empty, shortened.
    static QString skillTitle(const Skill &skill);
    // "Today" for a date equal to `today`, else e.g. "Mar 05, 2025" whatever the locale.
    static QString dayLabel(const QDate &date, const QDate &today);
};

} // namespace quilltide
