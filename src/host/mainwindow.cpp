/*
 * Builds the main window with its fixed identity and sizes, and an empty widget as content until
 * setContent replaces it.
 */
#include "host/mainwindow.h"

#include "host/appidentity.h"

#include <QScreen>
#include <QStyle>

namespace quilltide {

MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent) {
    setObjectName(QString::fromLatin1(identity::kWindowLabel));
    setWindowTitle(QString::fromLatin1(identity::kWindowTitle));
    setMinimumSize(identity::kMinimumWidth, identity::kMinimumHeight);
    resize(identity::kInitialWidth, identity::kInitialHeight);
    setCentralWidget(new QWidget(this));
    // Must follow resize, because centring works from the current size.
    centreOnScreen();
}

void MainWindow::setContent(QWidget *content) {
    setCentralWidget(content);
}

void MainWindow::centreOnScreen() {
    const QScreen *target = screen();
    if (!target)
        return;
    // The available geometry leaves out space reserved by panels and docks.
    setGeometry(
        QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size(), target->availableGeometry()));
}

} // namespace quilltide
