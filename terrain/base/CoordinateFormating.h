#pragma once
// Turns a geodetic position and a height into the text of the on-screen
// display and of coordinate messages.
//
// Position formats: 0 or 1 degrees, minutes and seconds; 2 UTM; 3 the UTM
// grid reference ("UTMREF"); 4 degrees and decimal minutes; 5 decimal
// degrees. Angles are truncated, never rounded: 10.1 is 10°05'59", 10°05,999'
// and 10,09999°. UTM zones come from latLonToUtm (no special zones); a
// position without a zone 1 to 60, and a grid reference at 88° or more north
// or south (no latitude band), are written as latitude and longitude.
//
// Height systems: 0 none, 1 WGS84 ellipsoidal, 2 WGS84 orthometric, 3 EGM96
// orthometric, 4 EGM08 orthometric. Only with OSD_HEIGHTSYSTEM_EXPERT_LABELING
// is the height labelled, and only system 1 converts it (the EGM96 geoid
// undulation is added).
//
// Translated texts (context "CoordinateFormating"): "NSOW" (compass letters
// north, south, east, west; a translation shorter than four letters falls
// back to "NSOW"), "." (thousands separator), "," (decimal separator, taken
// once per process). The height texts are translated in "OSD Display".
//
// GUI thread (translations and the INI store); one object per call is cheap.

#include <QObject>
#include <QString>

class HeightQuery;
typedef void CURL;

class CoordinateFormating : public QObject {
    Q_OBJECT
public:
    enum PositionFormat { LatLonDMS = 1, UTM = 2, UTMRef = 3, LatLonDM = 4, LatLonD = 5 };
    enum HeightSystem { NoHeightSystem = 0, WGS84Ellipsoid = 1, WGS84Ortho = 2, EGM96Ortho = 3, EGM08Ortho = 4 };
    // Bits of formatPosition's flags.
    enum Flag { LookUpHeight = 1, HeightOnOwnLine = 2 };

    // No parent; heights may be null (then the given height is always used).
    CoordinateFormating(int heightSystem, int positionFormat, HeightQuery* heights = nullptr);

    // The whole display text: padWidth blanks before each part, the position
    // in two parts, then "<height>: " and the height in metres ("–" where
    // the height is not known: not a finite number).
    QString formatPosition(double latitude, double longitude, int padWidth, int flags, float height) const;
    // One latitude or longitude without sign or compass letter.
    QString formatAngle(double degrees) const;
    // A metre value with grouped thousands and " m"; decimals are truncated
    // (at most 9 are written). A value that is not a number gives "? m".
    static QString formatMetres(float value, const QString& thousandsSeparator, int decimals);
    // What every display says for a value that is not known: "–", no unit.
    static QString unknownValue() { return QStringLiteral("\u2013"); }

    // The transfer's proxy from the per-user proxy setting: the host (empty
    // for a direct connection) and the port, 0 without a proxy.
    static void applyUserProxy(CURL* handle);

    // The codes of the OSD_FORMAT and OSD_HEIGHTDATUM texts.
    static int positionFormatOf(const QString& name);
    static int heightSystemOf(const QString& name);
    // OSD_SEPARATION_SPACES (default 5), the pad width the display passes in.
    static int separationSpaces();

    int heightSystem() const { return m_heightSystem; }
    int positionFormat() const { return m_positionFormat; }

private:
    int m_heightSystem;
    int m_positionFormat;
    HeightQuery* m_heights;
};
