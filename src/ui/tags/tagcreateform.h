#pragma once

#include "ui/theme/themepalette.h"

#include <QFrame>
#include <QList>

#include <array>
#include <functional>

class QButtonGroup;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace quilltide {

// The tag picker's creation form: a name, one of nine colours (the first chosen at the start,
// the chosen one ringed, the choice kept for as long as the form exists), Cancel and Create.
// Create is offered only for a name that is not blank and that the name check accepts; the
// check's reason shows under the field. Enter in the name field asks the same.
class TagCreateForm final : public QFrame {
    Q_OBJECT
public:
    static constexpr std::array<const char *, 9> kColors = {"#ef4444", "#f97316", "#f59e0b",
                                                            "#84cc16", "#10b981", "#06b6d4",
                                                            "#3b82f6", "#8b5cf6", "#ec4899"};

    explicit TagCreateForm(QWidget *parent = nullptr);

    void setPalette(const ThemePalette &palette);
    QString chosenColor() const;
    // Holds the form still while a creation is under way.
    void setBusy(bool busy);
    void clearName();
    void focusName();
    // Answers why a (trimmed, non-blank) name cannot be used, or an empty text.
    void setNameCheck(std::function<QString(const QString &)> check);
    // Shows `message` under the field until the name changes (a refused creation).
    void setError(const QString &message);
    QLabel *errorLabel() const { return m_error; }

    QLineEdit *nameField() const { return m_name; }
    QList<QToolButton *> swatches() const { return m_swatches; }
    QPushButton *cancelButton() const { return m_cancel; }
    QPushButton *createButton() const { return m_create; }

Q_SIGNALS:
    void createRequested(const QString &name, const QString &color);
    void cancelled();
    // Escape in the name field: cancel and close the menu.
    void dismissed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void updateCreate();
    void updateSwatches();
    void requestCreate();

    QLineEdit *m_name;
    QLabel *m_error;
    std::function<QString(const QString &)> m_check;
    QButtonGroup *m_group;
    QList<QToolButton *> m_swatches;
    QPushButton *m_cancel;
    QPushButton *m_create;
    ThemePalette m_palette;
    bool m_busy = false;
};

} // namespace quilltide
