#pragma once

#include <QDialog>

class QPushButton;

namespace quilltide {

class AppStore;

// "Clear All History?": deletes every chat and its versions; folders, tags, skills, templates
// and analytics stay.
class ClearHistoryDialog final : public QDialog {
    Q_OBJECT
public:
    explicit ClearHistoryDialog(AppStore &store, QWidget *parent = nullptr);

    QPushButton *clearButton() const { return m_clear; }
    QPushButton *cancelButton() const { return m_cancel; }

private:
    QPushButton *m_cancel;
    QPushButton *m_clear;
};

} // namespace quilltide
