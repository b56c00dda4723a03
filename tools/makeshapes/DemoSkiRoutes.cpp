/*
 * Writes the demo's small skiing area as two shapefiles and an XML file that links their lift ids
 * to another numbering. The tables kLifts and kPlaces are the only source: the same lift rows feed
 * the line layer and the mapping, so the ids in both agree. writeDemoSkiRoutes runs the three
 * writers in turn and stops at the first failure. Each writer opens and closes its own output.
 */
#include "tools/makeshapes/DemoSkiRoutes.h"

#include "tools/makedataset/lib/ReliefModel.h"

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <cstdio>
#include <string>
#include <utility>

namespace shapemaker {

namespace {

// One lift with its three separate numbers. shapeId is the one that appears in both outputs, as
// SHAPE_ID in the shapefile and as CODE in the mapping.
struct Lift {
    int shapeId;
    int liftId; // the planner's (OPERA21)
    int number; // the public number (CODICE)
    const char* name;
    const char* type;
    // The two stations in UTM metres, in either order; writeLifts puts the lower one first.
    std::pair<double, double> a, b;
};

const Lift kLifts[] = {
    { 201, 11, 1, "Dorfbahn", "Gondelbahn", { 607050, 5205900 }, { 607000, 5204000 } },
    { 202, 12, 2, "Gipfelsessel", "Sessellift", { 606950, 5203900 }, { 606050, 5202200 } },
    { 203, 13, 3, "Almlift", "Schlepplift", { 607600, 5204200 }, { 607900, 5203200 } },
};
// Written as VALLE for every lift in the mapping.
constexpr int kSkiZone = 3;

struct Place {
    int id; // the planner's; the shape id is 5000 + id
    const char* name;
    double x, y;
};

// Each place lies near a lift station but not on it: Dorf is about 158 m from the first station of
// the Dorfbahn. When a lift is moved, its places should be moved with it.
const Place kPlaces[] = {
    { 1, "Dorf", 607100, 5206050 },
    { 2, "Alm", 607000, 5203850 },
    { 3, "Gipfel", 606000, 5202150 },
    { 4, "Almkopf", 607950, 5203100 },
};

// The caller owns the result and closes it with GDALClose; null means that the message is already
// in error, if one was given.
GDALDataset* create(const std::string& path, std::string* error)
{
    GDALAllRegister();
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("ESRI Shapefile");
    GDALDataset* ds = driver ? driver->Create(path.c_str(), 0, 0, 0, GDT_Unknown, nullptr) : nullptr;
    if (!ds && error)
        *error = "cannot write " + path;
    return ds;
}

// Text fields keep the driver's default width here, which is enough for the short names and
// colours of these tables.
bool addFields(OGRLayer* layer, std::initializer_list<std::pair<const char*, OGRFieldType>> fields)
{
    for (const auto& [name, type] : fields) {
        OGRFieldDefn definition(name, type);
        if (layer->CreateField(&definition) != OGRERR_NONE)
            return false;
    }
    return true;
}

bool writeLifts(const std::string& path, OGRSpatialReference& utm, double zScale, std::string* error)
{
    const datasetmaker::ReliefExtent extent;
    GDALDataset* ds = create(path, error);
    if (!ds)
        return false;
    // A line type with heights, because the stations' own z values are stored.
    OGRLayer* layer = ds->CreateLayer("skilifts", &utm, wkbLineString25D, nullptr);
    bool ok = layer
        && addFields(layer,
            { { "NAME", OFTString }, { "COLOR", OFTString }, { "LINE_WIDTH", OFTReal }, { "DISTANCE", OFTReal },
                { "DIST_OUT", OFTReal }, { "GROUP_L_0", OFTString }, { "SHAPE_ID", OFTInteger },
                { "LIFT", OFTString }, { "TVB", OFTString } });
    for (const Lift& l : kLifts) {
        if (!ok)
            break;
        // The stations 10 m above the ground, the lower one first.
        auto a = l.a, b = l.b;
        double za = datasetmaker::reliefHeight(extent, a.first, a.second) + 10.0;
        double zb = datasetmaker::reliefHeight(extent, b.first, b.second) + 10.0;
        // Position and height are swapped together so they stay paired. With ground at 1500 m for
        // a and 1200 m for b, the line runs from 1210 to 1510; stations of equal height keep the
        // table's order.
        if (za > zb) {
            std::swap(a, b);
            std::swap(za, zb);
        }
        OGRFeature* f = OGRFeature::CreateFeature(layer->GetLayerDefn());
        f->SetField("NAME", l.name);
        f->SetField("COLOR", "#d00000");
        f->SetField("LINE_WIDTH", 40.0);
        f->SetField("DISTANCE", 40000.0);
        f->SetField("DIST_OUT", 30000.0);
        f->SetField("GROUP_L_0", "Skigebiet");
        f->SetField("SHAPE_ID", l.shapeId);
        f->SetField("LIFT", l.type);
        f->SetField("TVB", "Südhang");
        auto* line = new OGRLineString();
        // Scaled only now, after the 10 m were added in real metres: 1210 with zScale 2 is stored
        // as 605.
        line->addPoint(a.first, a.second, za / zScale);
        line->addPoint(b.first, b.second, zb / zScale);
        f->SetGeometryDirectly(line);
        ok = layer->CreateFeature(f) == OGRERR_NONE;
        // CreateFeature does not take the object, so it is freed here together with its line, also
        // after a failed write.
        OGRFeature::DestroyFeature(f);
    }
    GDALClose(ds);
    if (!ok && error)
        *error = "cannot write the ski lifts";
    return ok;
}

bool writePlaces(const std::string& path, OGRSpatialReference& utm, double zScale, std::string* error)
{
    const datasetmaker::ReliefExtent extent;
    GDALDataset* ds = create(path, error);
    if (!ds)
        return false;
    OGRLayer* layer = ds->CreateLayer("skiplaces", &utm, wkbPoint25D, nullptr);
    bool ok = layer
        && addFields(layer,
            { { "NAME", OFTString }, { "COLOR", OFTString }, { "POINT_SIZE", OFTReal }, { "DISTANCE", OFTReal },
                { "DIST_OUT", OFTReal }, { "GROUP_L_0", OFTString }, { "SHAPE_ID", OFTInteger },
                { "ICON", OFTString }, { "ICON_LABEL", OFTString }, { "SIZE", OFTReal }, { "FONT_SIZE", OFTReal },
                { "ICON_HOEHE", OFTReal } });
    for (const Place& p : kPlaces) {
        if (!ok)
            break;
        OGRFeature* f = OGRFeature::CreateFeature(layer->GetLayerDefn());
        f->SetField("NAME", p.name);
        f->SetField("COLOR", "#ffffff");
        f->SetField("POINT_SIZE", 120.0);
        f->SetField("DISTANCE", 40000.0);
        f->SetField("DIST_OUT", 100.0);
        f->SetField("GROUP_L_0", "Skigebiet");
        // Place 4 becomes 5004, well apart from the lifts' 201 to 203, so the two layers share no
        // shape id.
        f->SetField("SHAPE_ID", 5000 + p.id);
        f->SetField("ICON", "poi_pin.png");
        f->SetField("ICON_LABEL", p.name);
        f->SetField("SIZE", 350.0);
        f->SetField("FONT_SIZE", 220.0);
        f->SetField("ICON_HOEHE", 500.0);
        f->SetGeometryDirectly(new OGRPoint(p.x, p.y, datasetmaker::reliefHeight(extent, p.x, p.y) / zScale));
        ok = layer->CreateFeature(f) == OGRERR_NONE;
        OGRFeature::DestroyFeature(f);
    }
    // Closed before the result is looked at, so the handle is released on failure too.
    GDALClose(ds);
    if (!ok && error)
        *error = "cannot write the ski route places";
    return ok;
}

// Puts the whole text together in memory and writes it in one call.
bool writeMapping(const std::string& path, std::string* error)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        if (error)
            *error = "cannot write " + path;
        return false;
    }
    // The name attribute has to match the file name that writeDemoSkiRoutes gives the lift layer.
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root>\n  <file name=\"skilifts.shp\">\n";
    // The first row gives CODE 201, CODICE 1, OPERA21 11 and VALLE 3. The values are plain
    // integers, so nothing needs XML escaping.
    for (const Lift& l : kLifts)
        text += "    <feature CODE=\"" + std::to_string(l.shapeId) + "\" CODICE=\"" + std::to_string(l.number)
            + "\" OPERA21=\"" + std::to_string(l.liftId) + "\" VALLE=\"" + std::to_string(kSkiZone) + "\"/>\n";
    text += "  </file>\n</root>\n";
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    // The close is evaluated first, so it runs even when the write was short, and its own failure
    // counts as well.
    if (std::fclose(file) != 0 || !written) {
        if (error)
            *error = "cannot write " + path;
        return false;
    }
    return true;
}

} // namespace

// Does not create the folder, which must exist already; writeDemoShapes makes it before calling.
bool writeDemoSkiRoutes(const std::string& folder, double zScale, std::string* error)
{
    OGRSpatialReference utm;
    utm.importFromEPSG(32632);
    // A caller that passes zero directly gets unscaled heights instead of a division by zero.
    if (zScale == 0.0)
        zScale = 1.0;
    return writeLifts(folder + "/skilifts.shp", utm, zScale, error)
        && writePlaces(folder + "/skiplaces.shp", utm, zScale, error)
        && writeMapping(folder + "/skiroute_mapping.xml", error);
}

} // namespace shapemaker
