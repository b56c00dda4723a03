// Fuzz target: the ski-pass statistics answer. The input is one answer's
// bytes, read as the request reads them: the text up to the first zero
// byte, then the day parser and the lift parser over the same text.
// Whatever it holds, each parse ends; a result is made exactly when the
// parse succeeds; every ride's hour is a finite number, and a ride's text
// fits its buffer; every lift in the table is valid under its own id.

#include "fuzz/FuzzSupport.h"
#include "terrain/live/zvm/ZVMAnswerDocument.h"
#include "terrain/live/zvm/ZVMLiftDataParserQt.h"
#include "terrain/live/zvm/ZVMLiftTable.h"
#include "terrain/live/zvm/ZVMSkiStatistic.h"
#include "terrain/live/zvm/ZVMStatisticDocumentParserQt.h"

#include <QByteArray>
#include <QString>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace {

const fuzzsupport::Check fuzzCheck("zvm_statistic");

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString text = zvm::answerText(QByteArray(reinterpret_cast<const char*>(data), int(size)));

    zvm::ZVMSkiStatistic* statistic = nullptr;
    const bool daysRead = zvm::ZVMStatisticDocumentParserQt().parse(text, &statistic);
    std::unique_ptr<zvm::ZVMSkiStatistic> ownedStatistic(statistic);
    fuzzCheck(daysRead == (statistic != nullptr), "a day result without success or the other way round");
    if (statistic) {
        std::size_t rides = 0;
        for (const auto& day : statistic->skiDays()) {
            fuzzCheck(!day.is_special(), "a ski day that is no date");
            for (const zvm::ZVMLiftRide& ride : statistic->ridesOfDay(day)) {
                fuzzCheck(std::isfinite(ride.hour), "a ride hour that is no number");
                fuzzCheck(ride.text().size() < 20, "a ride text longer than its buffer");
                ++rides;
            }
        }
        fuzzCheck(rides == statistic->rideCount(), "rides lost between the days");
    }

    zvm::ZVMLiftTable* table = nullptr;
    const bool liftsRead = zvm::ZVMLiftDataParserQt().parse(text, &table);
    std::unique_ptr<zvm::ZVMLiftTable> ownedTable(table);
    fuzzCheck(liftsRead == (table != nullptr), "a lift result without success or the other way round");
    fuzzCheck(daysRead == liftsRead, "one parser accepting what the other refuses");
    if (table) {
        for (const auto& entry : table->lifts())
            fuzzCheck(entry.second.isValid() && std::uint32_t(entry.second.id) == entry.first, "a lift under a wrong id");
    }
    return 0;
}
