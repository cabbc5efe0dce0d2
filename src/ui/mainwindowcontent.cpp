#include "ui/mainwindowcontent.h"

namespace quilltide {

MainWindowContent::MainWindowContent(HostServices &services, HostCommands &commands,
                                     const DataPaths &paths, QWidget *parent)
    : QWidget(parent)
    , m_services(services)
    , m_commands(commands)
    , m_paths(paths) {
    setObjectName(QStringLiteral("mainWindowContent"));
}

} // namespace quilltide
