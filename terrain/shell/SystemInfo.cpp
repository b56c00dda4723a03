/*
 * Writes two log lines from what Qt and the standard library report at the time of the call;
 * nothing is stored or returned.
 */
#include "terrain/shell/SystemInfo.h"

#include "foundation/Log.h"

#include <QString>
#include <QSysInfo>

#include <thread>

void logSystemInfo()
{
    // hardware_concurrency may be 0 when the count cannot be determined.
    logging::message() << "Processor: architecture '" << QSysInfo::currentCpuArchitecture().toStdString() << "', "
                       << std::thread::hardware_concurrency() << " logical processors";
    logging::message() << "Operating system: '" << QSysInfo::prettyProductName().toStdString() << "', kernel '"
                       << QSysInfo::kernelType().toStdString() << "' " << QSysInfo::kernelVersion().toStdString()
                       << ", build for " << QSysInfo::buildAbi().toStdString();
}
