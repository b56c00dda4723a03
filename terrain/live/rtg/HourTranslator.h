#pragma once
// A chart axis of route times: decimal hours written as hours and minutes,
// "01:30h" for 1.5 and "00:03h" for 0.05 (the minutes cut, not rounded).
//
//   rtg::HourTranslator hours("Zeit");
//   hours.setStep(0.25f);
//   hours.widen(route.totalDuration());
//
// GUI thread only.

#include "terrain/search/tracker/SimpleDomainTranslator.h"

#include <string>

namespace rtg {

class HourTranslator : public SimpleDomainTranslator<float> {
public:
    explicit HourTranslator(const std::string& label)
        : SimpleDomainTranslator<float>(label)
    {
    }

    std::string toString(float value) const override { return hoursText(value); }

    // The text of a time; a negative or no number gives "--:--h".
    static std::string hoursText(float hours);
};

} // namespace rtg
