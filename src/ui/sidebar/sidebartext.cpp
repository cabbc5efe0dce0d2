/*
 * Turns chats, skills and dates into the short texts that the sidebar shows.
 */
#include "ui/sidebar/sidebartext.h"

#include <QLocale>

namespace quilltide {

QString SidebarText::shortened(const QString &text) {
    if (text.size() <= kTitleLimit)
        return text;
    // Trimming after the cut keeps a space at the limit from standing before the dots; the result
    // has at most 33 units.
    return text.left(kTitleLimit).trimmed() + QStringLiteral("...");
}

QString SidebarText::fullChatTitle(const HistoryItem &chat) {
    return chat.title && !chat.title->isEmpty() ? *chat.title : chat.originalPrompt.toString();
}

QString SidebarText::chatTitle(const HistoryItem &chat) {
    return shortened(fullChatTitle(chat));
}

QString SidebarText::skillTitle(const Skill &skill) {
    return shortened(skill.name.isEmpty() ? skill.description : skill.name);
}

QString SidebarText::dayLabel(const QDate &date, const QDate &today) {
    if (date == today)
        return QStringLiteral("Today");
    // The fixed locale keeps month names English on every system.
    static const QLocale english(QLocale::English, QLocale::UnitedStates);
    return english.toString(date, QStringLiteral("MMM dd, yyyy"));
}

} // namespace quilltide
