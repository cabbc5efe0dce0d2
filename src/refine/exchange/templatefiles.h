#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace quilltide {

class AppStore;
class HostServices;

// The template manager's "Export…" and "Import…": a .json file of the user's templates chosen
// in the host's file dialogs. Each answers the notice to show, nullopt when the user cancelled,
// and throws Error with the message when the file cannot be written, read or understood.
class TemplateFiles final {
public:
    static QCoro::Task<std::optional<QString>> exportTemplates(HostServices &host,
                                                               const AppStore &store);
    // Adds the file's templates as new user templates, a taken name renamed "(2)".
    static QCoro::Task<std::optional<QString>> importTemplates(HostServices &host, AppStore &store);
};

} // namespace quilltide
