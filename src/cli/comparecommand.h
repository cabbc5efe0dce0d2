#pragma once

#include "cli/commandlinetool.h"

#include <QStringList>

#include <qcoro/qcorotask.h>

namespace quilltide {

class AppCore;

// `quilltide compare TEXT --pair PROVIDER:MODEL ... [--repeat N] [--json] [--keep N]
// [--template ID] [--base-url PROVIDER=URL]`: sends one input to 2 to 4 pairs at once and
// prints a block (or a JSON object, one per line) per pair with its answers and figures. Every
// call is metered; nothing else is stored unless --keep names the pair whose first answer
// becomes a new chat. Answers 0 when every call answered, 1 when one failed or could not be
// kept, 2 for a wrong command line.
class CompareCommand final {
public:
    CompareCommand(AppCore &core, const CommandLineTool::Io &io);

    QCoro::Task<int> run(QStringList arguments);

private:
    int usageError(const QString &message);

    AppCore &m_core;
    const CommandLineTool::Io &m_io;
};

} // namespace quilltide
