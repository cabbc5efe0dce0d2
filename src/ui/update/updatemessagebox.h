#pragma once

#include <QDialog>

namespace quilltide {

// The small modal box of the update check: a title, a message and "OK", with "Download
// Manually" before it when the message offers the download page; or, while the check runs,
// only "Cancel".
class UpdateMessageBox final : public QDialog {
    Q_OBJECT
public:
    enum class Buttons { Ok, DownloadAndOk, Cancel };

    UpdateMessageBox(const QString &title, const QString &message, Buttons buttons,
                     QWidget *parent = nullptr);

Q_SIGNALS:
    void downloadRequested();
    void cancelRequested();
};

} // namespace quilltide
