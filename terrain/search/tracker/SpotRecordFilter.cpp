/*
 * Holds pairs of minute and tracker index for the messages to leave out. loadSkipList rebuilds
 * them from the configuration and accepts looks a record up; until the first load every record
 * passes.
 */
#include "terrain/search/tracker/SpotRecordFilter.h"

#include "config/INIFile.h"
#include "terrain/search/tracker/SpotFinderKeys.h"
#include "terrain/search/tracker/SpotRecord.h"

#include <QString>

void SpotRecordFilter::loadSkipList()
{
    const INIFile& ini = INIFile::instance();
    m_skipped.clear();
    const std::vector<int> devices = ini_parameters::getParameterList(ini, spotfinder::SKIP_DEVICE_ID, 0);
    // Asked for with the number of devices, because the loop uses one index for both lists.
    const std::vector<std::string> times
        = ini_parameters::getParameterList(ini, spotfinder::SKIP_RECORD_TIME, devices.size());
    for (std::size_t i = 0; i < devices.size(); ++i) {
        const QDateTime time = QDateTime::fromString(QString::fromStdString(times[i]), "yyyy-MM-dd'T'HH:mm");
        if (time.isValid())
            m_skipped.emplace(time, devices[i]);
    }
}

bool SpotRecordFilter::accepts(const SpotRecord& record, int trackerIndex) const
{
    return m_skipped.find({ QDateTime(record.date, record.firstTime), trackerIndex }) == m_skipped.end();
}
