/*
 * Combines three flags into the one answer of isShown(): the stored choice, whether the window is
 * narrow, and whether the sidebar was opened in spite of that. setContentWidth() and change()
 * compare that answer before and after they alter the flags, and emit shownChanged() only when it
 * differs.
 */
#include "ui/sidebar/sidebarcollapse.h"

#include "storage/localstorage.h"
#include "ui/sidebar/historysidebar.h"

namespace quilltide {

// Only the text true folds the sidebar; a missing item reads as an empty string and leaves it
// unfolded.
SidebarCollapse::SidebarCollapse(LocalStorage &storage, QObject *parent)
    : QObject(parent)
    , m_storage(storage)
    , m_collapsed(storage.item(key()).value_or(QString()).trimmed() == QLatin1StringView("true")) {}

QString SidebarCollapse::key() {
    return QStringLiteral("sidebar-collapsed");
}

bool SidebarCollapse::isNarrow(int contentWidth) {
    // Exactly 480 pixels left beside the sidebar still count as wide enough; 479 are narrow.
    return contentWidth - HistorySidebar::kWidth < kMinimumColumn;
}

bool SidebarCollapse::isShown() const {
    return !m_collapsed && (!m_narrow || m_openedWhileNarrow);
}

void SidebarCollapse::setContentWidth(int contentWidth) {
    const bool narrow = isNarrow(contentWidth);
    if (narrow == m_narrow)
        return;
    const bool before = isShown();
    m_narrow = narrow;
    // Crossing the limit gives the sidebar back to the width's own rule.
    m_openedWhileNarrow = false;
    if (isShown() != before)
        Q_EMIT shownChanged(isShown());
}

void SidebarCollapse::toggle() {
    setShown(!isShown());
}

void SidebarCollapse::setShown(bool shown) {
    if (shown == isShown())
        return;
    if (!shown) {
        // Folding one opened only for a narrow window leaves the stored choice alone.
        if (m_narrow && m_openedWhileNarrow && !m_collapsed)
            change(false, false);
        else
            change(true, false);
    } else {
        // In a narrow window the second flag has to be set as well, or isShown() would stay false.
        change(false, m_narrow);
    }
}

void SidebarCollapse::change(bool collapsed, bool openedWhileNarrow) {
    const bool before = isShown();
    // Storage is written only when the choice itself changes, not when just m_openedWhileNarrow
    // does.
    if (collapsed != m_collapsed) {
        m_collapsed = collapsed;
        m_storage.setItem(key(), collapsed ? QStringLiteral("true") : QStringLiteral("false"));
    }
    m_openedWhileNarrow = openedWhileNarrow;
    if (isShown() != before)
        Q_EMIT shownChanged(isShown());
}

} // namespace quilltide
