#pragma once

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

namespace quilltide {

class ShellService;

// GNOME's custom keyboard shortcut that runs the capture command, written and removed with
// `gsettings` (GNOME has no portal for global shortcuts before version 48). Only our own entry
// is ever touched; the user's other custom shortcuts stay as they are.
class GnomeKeybinding final {
public:
    static QString path();

    explicit GnomeKeybinding(ShellService &shell);

    // Adds our entry to the list (once) and sets its name, command and keys. Throws Error
    // when gsettings cannot be run or refuses.
    QCoro::Task<> write(QString accelerator, QString command);
    // Takes our entry out of the list and resets its keys; nothing when it is not there.
    QCoro::Task<> remove();
    QCoro::Task<bool> isWritten();

    // "@as []" / "['/a/', '/b/']" as gsettings prints a string array, and back.
    static QStringList parseList(const QString &text);
    static QString formatList(const QStringList &entries);
    // A GVariant string literal.
    static QString quoted(const QString &text);

private:
    QCoro::Task<QString> gsettings(QStringList arguments);
    QCoro::Task<QStringList> entries();

    ShellService &m_shell;
};

} // namespace quilltide
