/*
 * Holds the single grid record, keeps it in the per-user settings and turns its projection fields
 * into a coordinate transform. The first call of instance() creates the record with its defaults
 * and registers a settings section, whose load() and save() reach the same record by calling
 * instance() again. createTransform() reads the projection fields at the time of the call, so a
 * transform made earlier does not follow a later edit.
 */
#include "engine/gl/GridOptions.h"

#include "config/UserSettingsSection.h"
#include "config/UserSettingsStore.h"
#include "engine/geo/CoordinateTransform.h"
#include "engine/geo/CoordinateTransformFactory.h"
#include "engine/geo/trProjection.h"

#include <QSettings>

#include <stdexcept>

namespace {

// The record's keys in the per-user settings.
class GridUserSettings : public UserSettingsSection {
public:
    // Apart from the colour, a missing key leaves its own field as it is, so empty settings keep
    // the defaults. The target projection is a plain int here: a stored 2 loads unchanged and
    // makes createTransform throw.
    void load(QSettings& st) override
    {
        GridOptions& grid = GridOptions::instance();
        st.beginGroup(QStringLiteral("Grid"));
        if (st.contains(QStringLiteral("GridEnabled")))
            grid.enabled = st.value(QStringLiteral("GridEnabled")).toBool();
        if (st.contains(QStringLiteral("GridSizeX")))
            grid.sizeX = st.value(QStringLiteral("GridSizeX")).toFloat();
        if (st.contains(QStringLiteral("GridSizeY")))
            grid.sizeY = st.value(QStringLiteral("GridSizeY")).toFloat();
        if (st.contains(QStringLiteral("GridLineSize")))
            grid.lineSize = st.value(QStringLiteral("GridLineSize")).toFloat();
        // The colour only as a whole.
        if (st.contains(QStringLiteral("GridColorRed")) && st.contains(QStringLiteral("GridColorGreen"))
            && st.contains(QStringLiteral("GridColorBlue"))) {
            grid.colorRed = st.value(QStringLiteral("GridColorRed")).toFloat();
            grid.colorGreen = st.value(QStringLiteral("GridColorGreen")).toFloat();
            grid.colorBlue = st.value(QStringLiteral("GridColorBlue")).toFloat();
        }
        if (st.contains(QStringLiteral("GridTargetProjection")))
            grid.targetProjection = st.value(QStringLiteral("GridTargetProjection")).toInt();
        if (st.contains(QStringLiteral("GridUTMZone")))
            grid.utmZone = st.value(QStringLiteral("GridUTMZone")).toInt();
        if (st.contains(QStringLiteral("GridSouth")))
            grid.southernHemisphere = st.value(QStringLiteral("GridSouth")).toBool();
        // Pairs with beginGroup; left open, the group would prefix the keys of whoever uses st
        // next.
        st.endGroup();
    }

    // Writes the fields that load reads, under the same keys. A key renamed in one must be renamed
    // in the other, or the saved value is not found again.
    void save(QSettings& st) const override
    {
        const GridOptions& grid = GridOptions::instance();
        st.beginGroup(QStringLiteral("Grid"));
        st.setValue(QStringLiteral("GridEnabled"), grid.enabled);
        st.setValue(QStringLiteral("GridSizeX"), grid.sizeX);
        st.setValue(QStringLiteral("GridSizeY"), grid.sizeY);
        st.setValue(QStringLiteral("GridLineSize"), grid.lineSize);
        st.setValue(QStringLiteral("GridColorRed"), grid.colorRed);
        st.setValue(QStringLiteral("GridColorGreen"), grid.colorGreen);
        st.setValue(QStringLiteral("GridColorBlue"), grid.colorBlue);
        st.setValue(QStringLiteral("GridTargetProjection"), grid.targetProjection);
        st.setValue(QStringLiteral("GridUTMZone"), grid.utmZone);
        st.setValue(QStringLiteral("GridSouth"), grid.southernHemisphere);
        st.endGroup();
    }
};

} // namespace

GridOptions& GridOptions::instance()
{
    static GridOptions options;
    // Added after the record exists: a store that exists already loads the
    // record at once, through this function.
    static bool added = false;
    if (!added) {
        // Set before addSection: a store that loads at once re-enters instance(), and the nested
        // call must find true here so that it returns the record instead of adding the section a
        // second time.
        added = true;
        // Static, so that the address handed to the store stays valid after this call returns.
        static GridUserSettings section;
        UserSettingsStore::addSection(&section);
    }
    return options;
}

// The zone and hemisphere count only for UTM: the defaults give zone 32 with southern 0, while a
// geographic target ignores both.
std::shared_ptr<CoordinateTransform> GridOptions::createTransform() const
{
    trProjection projection;
    projection.clear();
    switch (targetProjection) {
    case UTM:
        projection.kind = trProjection::UTM;
        projection.parameters.utm.zone = utmZone;
        projection.parameters.utm.southern = southernHemisphere ? 1 : 0;
        projection.geographic = 0;
        break;
    case Geographic:
        projection.kind = trProjection::Geographic;
        projection.geographic = 1;
        break;
    default:
        throw std::runtime_error("GridOptions::createTransform: unknown target transformation");
    }
    projection.datum = Datum::defaultDatum();
    return std::shared_ptr<CoordinateTransform>(CoordinateTransformFactory::instance().create(projection));
}
