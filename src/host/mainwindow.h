#pragma once

#include <QMainWindow>

namespace quilltide {

// The application's one window, `main`: fixed title and sizes, centred when first shown.
class MainWindow final : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget *parent = nullptr);

    // Takes ownership of the window's content.
    void setContent(QWidget *content);
    // Places the window in the middle of the screen it is on.
    void centreOnScreen();
};

} // namespace quilltide
