#pragma once

#include <QObject>

namespace quilltide {

class LocalStorage;

// Whether the history sidebar is shown in full or folded to its rail. The user's choice is kept
// in the window's local storage; a window too narrow to leave the workspace its minimum column
// folds the sidebar on its own without changing that choice. Opening it in such a window holds
// until the window crosses the limit again.
class SidebarCollapse final : public QObject {
    Q_OBJECT
public:
    static constexpr int kMinimumColumn = 480;

    explicit SidebarCollapse(LocalStorage &storage, QObject *parent = nullptr);

    static QString key();
    // The width of the window's content whose column beside the full sidebar is too narrow.
    static bool isNarrow(int contentWidth);

    bool isShown() const;
    bool isCollapsedByUser() const { return m_collapsed; }
    bool isNarrow() const { return m_narrow; }

    void setContentWidth(int contentWidth);
    // The button and Ctrl+B: shows a folded sidebar, folds a shown one.
    void toggle();
    void setShown(bool shown);

Q_SIGNALS:
    void shownChanged(bool shown);

private:
    void change(bool collapsed, bool openedWhileNarrow);

    LocalStorage &m_storage;
    bool m_collapsed = false;
    bool m_narrow = false;
    bool m_openedWhileNarrow = false;
};

} // namespace quilltide
