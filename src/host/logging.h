#pragma once

#include <QLoggingCategory>
#include <QString>

namespace quilltide {

Q_DECLARE_LOGGING_CATEGORY(lcHost)
Q_DECLARE_LOGGING_CATEGORY(lcDatabase)
Q_DECLARE_LOGGING_CATEGORY(lcStore)
Q_DECLARE_LOGGING_CATEGORY(lcVault)
Q_DECLARE_LOGGING_CATEGORY(lcProviders)
Q_DECLARE_LOGGING_CATEGORY(lcAnalytics)
Q_DECLARE_LOGGING_CATEGORY(lcRefine)
Q_DECLARE_LOGGING_CATEGORY(lcDesktop)
Q_DECLARE_LOGGING_CATEGORY(lcUi)
Q_DECLARE_LOGGING_CATEGORY(lcUpdater)

// Routes every log line to standard error and, once a data folder is known, to its log file.
class Logging final {
public:
    // Installs the message handler; lines go to standard error until openLogFile.
    static void install();
    // Appends to `path` from now on. A log grown past a few megabytes is moved aside first.
    // Returns false when the file cannot be opened; logging to standard error goes on.
    static bool openLogFile(const QString &path);
    static void closeLogFile();
    // The command line keeps standard error for its own messages; lines then go to the file only.
    static void setEchoToStandardError(bool echo);
};

} // namespace quilltide
