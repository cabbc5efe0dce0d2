#pragma once

#include "swaysession.h"
#include "tempdatadir.h"

#include <QApplication>
#include <QTest>

#include <cstdio>

namespace quilltide::test {

// The main() of a test that runs as a Wayland client of a headless sway session: hands the
// program over to the unprivileged test user, gives the session's clients (`quilltide
// capture` among them) a data folder of their own, starts sway with `extraConfig` and runs
// `Test`, with `session` and `dataDir` pointing at the two meanwhile. Exit 77 (skipped) where
// no session can run. `Application` is QCoreApplication for a test that only needs its own
// Wayland connections.
template <typename Test, typename Application = QApplication>
int runInSway(int argc, char **argv, SwaySession *&session, TempDataDir *&dataDir,
              const QString &extraConfig = {}) {
    QString problem;
    SwaySession::runAsTestUser(argc, argv, &problem);
    if (!problem.isEmpty()) {
        std::fprintf(stderr, "SKIP: no sway session: %s\n", qPrintable(problem));
        return 77;
    }
    TempDataDir data;
    dataDir = &data;
    qputenv("QUILLTIDE_DATA_DIR", data.path().toLocal8Bit());
    SwaySession sway(extraConfig);
    if (!sway.problem().isEmpty()) {
        std::fprintf(stderr, "SKIP: sway cannot start here: %s\n", qPrintable(sway.problem()));
        return 77;
    }
    session = &sway;
    sway.enter();
    qputenv("QT_QPA_PLATFORM", "wayland");
    QApplication::setDesktopFileName(QStringLiteral("com.quilltide.des"));
    Application app(argc, argv);
    Test test;
    return QTest::qExec(&test, argc, argv);
}

} // namespace quilltide::test
