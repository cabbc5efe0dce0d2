#pragma once

#include <QWidget>

class QLabel;
class QStackedLayout;

namespace quilltide {

class SidebarListView;

// A sidebar list that shows one or two lines of text instead while its model has no rows.
class SidebarListPane final : public QWidget {
    Q_OBJECT
public:
    SidebarListPane(SidebarListView *list, QWidget *parent = nullptr);

    void setEmptyText(const QString &text, const QString &hint = {});
    SidebarListView *list() const { return m_list; }
    bool showsEmptyText() const;
    QString emptyText() const;
    QString emptyHint() const;
    // Call after the list got its model.
    void follow();

private:
    void refreshState();

    SidebarListView *m_list;
    QWidget *m_empty;
    QLabel *m_text;
    QLabel *m_hint;
    QStackedLayout *m_stack;
};

} // namespace quilltide
