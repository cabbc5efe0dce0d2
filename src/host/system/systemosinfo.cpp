/*
 * Answers questions about the operating system. Platform and family are fixed when the program is
 * compiled, version and architecture are read once in the constructor, and locale and host name
 * are looked up on each call, so later changes can show.
 */
#include "host/system/systemosinfo.h"

#include <QLocale>
#include <QSysInfo>

namespace quilltide {

// A build for neither macOS nor Windows reports itself as linux.
SystemOsInfo::SystemOsInfo()
#if defined(Q_OS_MACOS)
    : m_platform(QStringLiteral("macos"))
    , m_family(QStringLiteral("unix"))
#elif defined(Q_OS_WIN)
    : m_platform(QStringLiteral("windows"))
    , m_family(QStringLiteral("windows"))
#else
    : m_platform(QStringLiteral("linux"))
    , m_family(QStringLiteral("unix"))
#endif
{
    m_version = QSysInfo::productVersion();
    m_arch = QSysInfo::currentCpuArchitecture();
}

// Copies: QCoro moves from an lvalue given to co_return, which would empty the member.
QCoro::Task<QString> SystemOsInfo::version() {
    co_return QString(m_version);
}
QCoro::Task<QString> SystemOsInfo::family() {
    co_return QString(m_family);
}
QCoro::Task<QString> SystemOsInfo::arch() {
    co_return QString(m_arch);
}
QCoro::Task<QString> SystemOsInfo::locale() {
    co_return QLocale::system().bcp47Name();
}
QCoro::Task<QString> SystemOsInfo::hostName() {
    co_return QSysInfo::machineHostName();
}

} // namespace quilltide
