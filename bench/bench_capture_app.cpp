// The measured side of bench_launch's hotkey figures: the application's window started as the
// program starts it, with the real global shortcut, clipboard and window services, on the data
// folder named by QUILLTIDE_DATA_DIR. Each time the text of the "Input Prompt" box changes to a
// text that is not empty, it prints "text <steady clock ns>" so that the bench can compare the
// moment with the one it released the hotkey at.
#include "cli/commandlineprocess.h"
#include "host/hostapplication.h"
#include "host/logging.h"
#include "host/shortcut/shortcutbackend.h"
#include "host/system/allocatortuning.h"
#include "ui/mainwindowcontent.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QTimer>

#include <chrono>
#include <cstdio>

using namespace quilltide;

namespace {

void watchInput(QWidget *content) {
    for (QPlainTextEdit *editor : content->findChildren<QPlainTextEdit *>()) {
        if (editor->accessibleName() != QLatin1StringView("Input Prompt") ||
            editor->property("benchWatched").toBool())
            continue;
        editor->setProperty("benchWatched", true);
        QObject::connect(editor, &QPlainTextEdit::textChanged, editor, [editor] {
            if (editor->toPlainText().isEmpty())
                return;
            const auto now = std::chrono::steady_clock::now().time_since_epoch();
            std::printf("text %lld\n",
                        static_cast<long long>(std::chrono::nanoseconds(now).count()));
            std::fflush(stdout);
        });
    }
}

} // namespace

int main(int argc, char **argv) {
    // As the window's process entry does.
    AllocatorTuning::forLongRun();
    Logging::install();
    Logging::setEchoToStandardError(false);
    QApplication app(argc, argv);
    ServiceFactories factories = CommandLineProcess::serviceFactories();
    factories.globalShortcut = [] {
        return createGlobalShortcutService();
    };
    HostApplication host(std::move(factories));
    return host.run([](HostServices &services, HostCommands &commands, const DataPaths &paths,
                       QWidget *parent) {
        auto *content = new MainWindowContent(services, commands, paths, parent);
        // A new chat replaces the workspace and its input box: look again now and then.
        auto *timer = new QTimer(content);
        QObject::connect(timer, &QTimer::timeout, content, [content] { watchInput(content); });
        timer->start(200);
        watchInput(content);
        return content;
    });
}
