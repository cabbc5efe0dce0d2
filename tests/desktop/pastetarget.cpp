// A stand-in for an application that text is sent to: one text box in a window with the title
// given as the first argument. Every change of the box is written to stdout as one line of
// Base64, so a test can read back what arrived.

#include <QApplication>
#include <QPlainTextEdit>

#include <cstdio>

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    QPlainTextEdit box;
    box.setWindowTitle(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("Target"));
    QObject::connect(&box, &QPlainTextEdit::textChanged, &box, [&box] {
        std::printf("%s\n", box.toPlainText().toUtf8().toBase64().constData());
        std::fflush(stdout);
    });
    box.resize(400, 300);
    box.show();
    return app.exec();
}
