#pragma once

#include "host/datapaths.h"
#include "host/hostcommands.h"
#include "host/hostservices.h"

#include <QWidget>

namespace quilltide {

// What the window `main` shows: the workspace and the sidebar.
class MainWindowContent final : public QWidget {
    Q_OBJECT
public:
    MainWindowContent(HostServices &services, HostCommands &commands, const DataPaths &paths,
                      QWidget *parent = nullptr);

private:
    HostServices &m_services;
    HostCommands &m_commands;
    DataPaths m_paths;
};

} // namespace quilltide
