#pragma once
// GeodCoord: a geodetic position, latitude then longitude, in degrees.
// Heights travel separately as a double.

template <typename T> struct GeodCoord {
    T lat {}; // degrees, north positive
    T lon {}; // degrees, east positive

    constexpr GeodCoord() = default;
    constexpr GeodCoord(T latitude, T longitude)
        : lat(latitude)
        , lon(longitude)
    {
    }

    constexpr bool operator==(const GeodCoord& o) const { return lat == o.lat && lon == o.lon; }
    constexpr bool operator!=(const GeodCoord& o) const { return !(*this == o); }
};

using GeodCoordd = GeodCoord<double>;
using GeodCoordf = GeodCoord<float>;
