#pragma once
// Turns a geodetic position into the text the on-screen display, the cursor
// tooltip and the status line show, in the user's coordinate format:
//
//   code 1 degrees, minutes, seconds   47°25'16.0" N   10°59'07.1" E
//   code 2 UTM                         32T 649877 5254085
//   code 3 UTM reference (grid square) 32T PT 49877 54085
//   code 4 degrees, decimal minutes    47°25.267' N   10°59.118' E
//   code 5 decimal degrees             47.42111° N   10.98531° E
//
// Any other format code is taken as code 1. The height datum code (1 WGS84
// ellipsoid, 2 WGS84 orthometric, 3 EGM96, 4 EGM2008; 0 unknown) only
// labels the height: the heights handed in are the engine's own.
//
// Modes: 0 position and height, 1 position only, 3 position only (the
// cursor tooltip). The parts are separated by `separationSpaces` blanks (at
// least one). UTM zones follow the grid's exceptions for south-west Norway
// and Svalbard; outside 80° S to 84° N the UTM formats fall back to code 1.
//
// Any thread; no state but the two codes.

#include <QString>

class CoordinateFormating {
public:
    enum Format { LatLonDMS = 1, UTM = 2, UTMRef = 3, LatLonDM = 4, LatLonD = 5 };
    enum HeightDatum { UnknownDatum = 0, WGS84Ellipsoid = 1, WGS84Ortho = 2, EGM96Ortho = 3, EGM08Ortho = 4 };

    CoordinateFormating(int heightDatum, int format);

    QString format(double latitude, double longitude, double height, int mode, int separationSpaces) const;

    // The UTM zone (1-60) of the position, with the grid's exceptions.
    static int utmZone(double latitude, double longitude);
    // The latitude band letter ('C' to 'X'), or 0 outside 80° S to 84° N.
    static char latitudeBand(double latitude);
    // The two letters of the 100 km square of the grid reference.
    static QString gridSquare(int zone, double easting, double northing);

    int formatCode() const { return m_format; }
    int heightDatum() const { return m_datum; }

private:
    QString latLon(double latitude, double longitude, const QString& separator) const;
    int m_datum;
    int m_format;
};
