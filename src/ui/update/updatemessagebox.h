#pragma once

#include <QDialog>

namespace quilltide {

// The small modal box the update check answers with: a title, a message and "OK", with
// "Download Manually" before it when the message offers the download page.
class UpdateMessageBox final : public QDialog {
    Q_OBJECT
public:
    UpdateMessageBox(const QString &title, const QString &message, bool offersDownload,
                     QWidget *parent = nullptr);

Q_SIGNALS:
    void downloadRequested();
};

} // namespace quilltide
