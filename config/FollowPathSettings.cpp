/*
 * Turns the shared record's speed settings into metres per second and passes flight height and
 * view distance through to the configuration store, which holds them instead of the record.
 * speedAtHeight picks a speed by type, converts it from the chosen unit and falls back to
 * kDefaultSpeed when the result is unusable.
 */
#include "config/FollowPathSettings.h"

#include "config/INIFile.h"
#include "config/IniParameter.h"
#include "foundation/Log.h"
#include "config/ConfigKeys.h"

#include <cmath>

namespace {


constexpr float kDefaultSpeed = 300.0f; // metres per second

} // namespace

FollowPathSettings& FollowPathSettings::instance()
{
    static FollowPathSettings settings;
    return settings;
}

float FollowPathSettings::speedAtHeight(double height) const
{
    // TotalDuration has no branch of its own here, so it yields flightSpeed just as ConstantSpeed
    // does.
    double v = flightSpeed;
    if (speedType == HeightDependentSpeed) {
        if (height <= minSpeedHeight)
            v = minFlightSpeed;
        if (height >= maxSpeedHeight)
            v = maxFlightSpeed;
        // Strictly between the two heights, so the divisor is above 0. With the default values a
        // height of 1000 gives 100 + 0.25 * 900 = 325.
        if (minSpeedHeight < height && height < maxSpeedHeight)
            v = minFlightSpeed
                + (height - minSpeedHeight) / (maxSpeedHeight - minSpeedHeight) * (maxFlightSpeed - minFlightSpeed);
    }
    double metresPerSecond = 0.0;
    switch (speedUnit) {
    case MetresPerSecond:
        metresPerSecond = v;
        break;
    case KilometresPerHour:
        metresPerSecond = v / 3.6;
        break;
    case MilesPerHour:
        metresPerSecond = v * 0.44704;
        break;
    case Knots:
        metresPerSecond = v * 1.852216 / 3.6;
        break;
    default:
        logging::warning(logging::Important)
            << "unknown flight speed unit " << speedUnit << ": flying at " << kDefaultSpeed << " m/s";
        return kDefaultSpeed;
    }
    // Written as a negated comparison so that NaN, which fails every ordering test, takes the
    // fallback too.
    if (!(metresPerSecond > 0.0) || !std::isfinite(metresPerSecond)) {
        logging::warning(logging::Important)
            << "flight speed " << v << " is not above 0: flying at " << kDefaultSpeed << " m/s";
        return kDefaultSpeed;
    }
    return static_cast<float>(metresPerSecond);
}

float FollowPathSettings::flightHeight()
{
    return keys::followPathMinFlightHeight.get();
}

void FollowPathSettings::setFlightHeight(float height)
{
    ini_parameters::set(INIFile::instance(), keys::followPathMinFlightHeight, height);
}

double FollowPathSettings::viewDistance()
{
    return keys::followPathViewDistance.get();
}

void FollowPathSettings::setViewDistance(double distance)
{
    // The key is a float, so the value read back may be a rounded form of the double passed in.
    ini_parameters::set(INIFile::instance(), keys::followPathViewDistance, static_cast<float>(distance));
}
