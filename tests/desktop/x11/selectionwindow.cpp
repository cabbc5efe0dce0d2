// Another application for the hotkey tests: a window titled by the second argument with a
// line edit holding the first argument, all of it selected and focused. Prints "ready" once
// shown and "combination" whenever Ctrl+Shift+Q reaches it.
#include <QApplication>
#include <QLineEdit>
#include <QShortcut>
#include <QTimer>

#include <cstdio>

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    if (argc < 3)
        return 2;
    QLineEdit edit;
    edit.setWindowTitle(QString::fromUtf8(argv[2]));
    edit.setText(QString::fromUtf8(argv[1]));
    edit.resize(400, 60);
    QShortcut combination(QKeySequence(QStringLiteral("Ctrl+Shift+Q")), &edit);
    QObject::connect(&combination, &QShortcut::activated, [] {
        std::puts("combination");
        std::fflush(stdout);
    });
    edit.show();
    edit.selectAll();
    edit.activateWindow();
    QTimer::singleShot(200, [] {
        std::puts("ready");
        std::fflush(stdout);
    });
    return app.exec();
}
