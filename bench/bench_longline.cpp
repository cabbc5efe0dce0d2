// One line without a break opportunity (a pasted blob) shown where the window shows text:
// 200 KB, 1 MB and 5 MB, each laid out and painted offscreen. The time per character should
// stay flat as the line grows (linear total cost).
//   InputPane:       the line set into the input box, as a capture or a paste does.
//   ResultPane:      the line as the refined prompt.
//   TemplateManager: a user template of that content, its row opened in the manager.
//   Unguarded:       a bare QPlainTextEdit with Qt's default word wrapping, the cost the
//                    panes had before (50, 100 and 200 KB only: it grows with the square).
#include "tempdatadir.h"

#include "refine/builtintemplates.h"
#include "storage/appstore.h"
#include "storage/localstorage.h"
#include "ui/templates/templatemanagerdialog.h"
#include "ui/templates/templaterow.h"
#include "ui/workspace/inputpane.h"
#include "ui/workspace/resultpane.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QToolButton>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>

using namespace quilltide;
using namespace quilltide::test;

namespace {

std::map<std::string, double> g_nsPerChar;

QString longLine(qint64 characters) {
    return QString(characters, QLatin1Char('x'));
}

void settle(QWidget &widget) {
    QApplication::processEvents();
    widget.repaint();
    QApplication::processEvents();
}

// Runs `show` once per iteration and records the time per character.
template <typename Show> void measure(benchmark::State &state, const char *name, Show show) {
    const qint64 characters = state.range(0);
    const QString line = longLine(characters);
    double seconds = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        show(line);
        const double elapsed = double(clock.nsecsElapsed()) / 1e9;
        state.SetIterationTime(elapsed);
        seconds += elapsed;
    }
    const double perChar = seconds * 1e9 / double(state.iterations()) / double(characters);
    g_nsPerChar[std::string(name) + "/" + std::to_string(characters)] = perChar;
    state.counters["ns_per_char"] = perChar;
}

void InputPaneLine(benchmark::State &state) {
    measure(state, "InputPane", [](const QString &line) {
        InputPane pane;
        pane.resize(700, 500);
        pane.show();
        pane.editor()->setPlainText(line);
        settle(pane);
    });
}

void ResultPaneLine(benchmark::State &state) {
    measure(state, "ResultPane", [](const QString &line) {
        ResultPane pane;
        pane.resize(700, 500);
        pane.show();
        pane.replaceText(line);
        settle(pane);
    });
}

void TemplateManagerLine(benchmark::State &state) {
    measure(state, "TemplateManager", [](const QString &line) {
        TempDataDir data;
        LocalStorage storage(data.paths().localStorageFile());
        AppStore store(storage, BuiltInTemplates::all(), nullptr, nullptr);
        SystemPrompt prompt;
        prompt.name = QStringLiteral("Blob");
        prompt.content = line;
        store.addSystemPrompt(prompt);
        TemplateManagerDialog dialog(store);
        dialog.resize(700, 600);
        dialog.show();
        settle(dialog);
        dialog.rows().last()->disclosureButton()->click();
        settle(dialog);
    });
}

void UnguardedLine(benchmark::State &state) {
    measure(state, "Unguarded", [](const QString &line) {
        QPlainTextEdit edit;
        edit.resize(700, 500);
        edit.show();
        edit.setPlainText(line);
        settle(edit);
    });
}

constexpr qint64 kKilo = 1000;

BENCHMARK(InputPaneLine)
    ->Arg(200 * kKilo)
    ->Arg(1000 * kKilo)
    ->Arg(5000 * kKilo)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(ResultPaneLine)
    ->Arg(200 * kKilo)
    ->Arg(1000 * kKilo)
    ->Arg(5000 * kKilo)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(TemplateManagerLine)
    ->Arg(200 * kKilo)
    ->Arg(1000 * kKilo)
    ->Arg(5000 * kKilo)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(UnguardedLine)
    ->Arg(50 * kKilo)
    ->Arg(100 * kKilo)
    ->Arg(200 * kKilo)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Growth: time per character at the largest size against the smallest.
    for (const char *name : {"InputPane", "ResultPane", "TemplateManager"}) {
        const double small = g_nsPerChar[std::string(name) + "/200000"];
        const double large = g_nsPerChar[std::string(name) + "/5000000"];
        if (small > 0)
            std::printf("%s: %.1f ns/char at 200 KB, %.1f at 5 MB, ratio %.2f\n", name, small,
                        large, large / small);
    }
    return 0;
}
