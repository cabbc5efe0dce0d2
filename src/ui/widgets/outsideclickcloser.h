#pragma once

#include <QObject>
#include <QPointer>

class QDialog;
class QWidget;

namespace quilltide {

// Lets a click beside a dialog dismiss it, as a sheet over the window would be: while the
// dialog is shown, input meant for its owner window is held back (as a modal dialog holds it
// back) and a mouse press there rejects the dialog. A truly modal dialog never sees that
// press, so the dialog is shown without modality and this stands in for it.
class OutsideClickCloser final : public QObject {
    Q_OBJECT
public:
    // `owner` is the window the dialog stands over.
    OutsideClickCloser(QDialog *dialog, QWidget *owner);
    ~OutsideClickCloser() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool belongsToOwner(QObject *object) const;
    void setWatching(bool watching);

    QPointer<QDialog> m_dialog;
    // Compared without a cast, also while the dialog is being destroyed.
    const QObject *m_dialogObject;
    QPointer<QWidget> m_owner;
    bool m_watching = false;
};

} // namespace quilltide
