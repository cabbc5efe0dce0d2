#pragma once

#include "host/hostcore.h"

#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <cstdio>

namespace quilltide {

// A whole command-line run as a process makes it: the application object, the host without a
// display, the application core and the command, ending with the process exit code.
class CommandLineProcess final {
public:
    // The services a command uses: the history database, the vault and the keyring.
    static ServiceFactories serviceFactories();
    // `arguments` start with the command name.
    static int run(int argc, char **argv, const QStringList &arguments);
    // Writes UTF-8 text, unbuffered, as a command's output is read while it runs.
    static void write(std::FILE *stream, const QString &text);
    static void writeUtf8(std::FILE *stream, QByteArrayView bytes);
};

} // namespace quilltide
