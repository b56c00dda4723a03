#include "tools/makeshapes/DemoShapes.h"

#include "tools/makedataset/lib/ReliefModel.h"

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <cmath>
#include <filesystem>
#include <system_error>
#include <vector>

namespace shapemaker {

namespace {

struct Poi {
    const char* name;
    double x, y;
    const char* colour;
    const char* group = "";
};

struct Route {
    const char* name;
    const char* colour;
    double width;
    std::vector<std::pair<double, double>> points;
    const char* group = "";
};

// A tour that winds across the valley south of the hamlet.
std::vector<std::pair<double, double>> tour()
{
    std::vector<std::pair<double, double>> points;
    for (int i = 0; i <= 24; ++i) {
        const double t = i / 24.0;
        points.push_back({ 594000.0 + 12000.0 * t, 5201500.0 + 1200.0 * std::sin(t * 6.0) });
    }
    return points;
}

GDALDataset* create(const std::string& path, std::string* error)
{
    GDALAllRegister();
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("ESRI Shapefile");
    GDALDataset* ds = driver ? driver->Create(path.c_str(), 0, 0, 0, GDT_Unknown, nullptr) : nullptr;
    if (!ds && error)
        *error = "cannot write " + path;
    return ds;
}

bool addFields(OGRLayer* layer, const std::vector<std::pair<const char*, OGRFieldType>>& fields)
{
    for (const auto& [name, type] : fields) {
        OGRFieldDefn definition(name, type);
        if (layer->CreateField(&definition) != OGRERR_NONE)
            return false;
    }
    return true;
}

} // namespace

bool writeDemoShapes(const std::string& folder, double zScale, std::string* error)
{
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    const datasetmaker::ReliefExtent extent;
    OGRSpatialReference utm;
    utm.importFromEPSG(32632);
    if (zScale == 0.0)
        zScale = 1.0;

    const Poi pois[] = {
        { "Hütte am Grat", 603500, 5209000, "#ff4020", "Hütten" },
        { "Bergkirche", 600200, 5206800, "#ffffff" },
        { "Aussichtspunkt", 597000, 5211000, "#ffd000" },
        { "Talstation", 599000, 5204000, "#ff0000" },
        { "Bergstation", 601500, 5209500, "#ff0000" },
        { "Almsee", 605500, 5203000, "#40a0ff" },
    };
    GDALDataset* points = create(folder + "/pois.shp", error);
    if (!points)
        return false;
    OGRLayer* pointLayer = points->CreateLayer("pois", &utm, wkbPoint25D, nullptr);
    bool ok = pointLayer
        && addFields(pointLayer,
            { { "NAME", OFTString }, { "COLOR", OFTString }, { "POINT_SIZE", OFTReal }, { "DISTANCE", OFTReal },
                { "DIST_OUT", OFTReal }, { "ICON", OFTString }, { "ICON_LABEL", OFTString }, { "SIZE", OFTReal },
                { "FONT_SIZE", OFTReal }, { "ICON_HOEHE", OFTReal }, { "HOVER_IMG", OFTString },
                { "GROUP_L_0", OFTString } });
    for (const Poi& p : pois) {
        if (!ok)
            break;
        OGRFeature* f = OGRFeature::CreateFeature(pointLayer->GetLayerDefn());
        f->SetField("NAME", p.name);
        f->SetField("COLOR", p.colour);
        f->SetField("POINT_SIZE", 150.0);
        f->SetField("DISTANCE", 40000.0);
        // Icons nearer than this are not drawn.
        f->SetField("DIST_OUT", 100.0);
        // A pin (tools/makedecor) on a pole, labelled beside it; sizes in
        // metres, as the icons stand in the scene.
        f->SetField("ICON", "poi_pin.png");
        f->SetField("ICON_LABEL", p.name);
        f->SetField("SIZE", 450.0);
        f->SetField("FONT_SIZE", 260.0);
        f->SetField("ICON_HOEHE", 700.0);
        f->SetField("HOVER_IMG", "poi_card.png");
        // The layer tree's group of the object (none: at the top).
        f->SetField("GROUP_L_0", p.group);
        f->SetGeometryDirectly(new OGRPoint(p.x, p.y, datasetmaker::reliefHeight(extent, p.x, p.y) / zScale));
        ok = pointLayer->CreateFeature(f) == OGRERR_NONE;
        OGRFeature::DestroyFeature(f);
    }
    GDALClose(points);
    if (!ok) {
        if (error)
            *error = "cannot write the points of interest";
        return false;
    }

    const Route routes[] = {
        { "Sessellift Nord", "#ff0000", 40.0, { { 599000, 5204000 }, { 601500, 5209500 } } },
        { "Gipfelbahn", "#ff0000", 40.0, { { 603000, 5203500 }, { 606500, 5208000 } } },
        { "Panoramaweg", "#ffe000", 30.0, tour(), "Touren" },
        { "Talabfahrt", "#3060ff", 50.0,
            { { 601500, 5209500 }, { 602500, 5208200 }, { 601200, 5206900 }, { 602300, 5205600 }, { 600800, 5204400 },
                { 599000, 5204000 } } },
    };
    GDALDataset* lines = create(folder + "/routes.shp", error);
    if (!lines)
        return false;
    OGRLayer* lineLayer = lines->CreateLayer("routes", &utm, wkbLineString, nullptr);
    ok = lineLayer
        && addFields(lineLayer,
            { { "NAME", OFTString }, { "COLOR", OFTString }, { "LINE_WIDTH", OFTReal }, { "DISTANCE", OFTReal },
                { "DIST_OUT", OFTReal }, { "GROUP_L_0", OFTString } });
    for (const Route& r : routes) {
        if (!ok)
            break;
        OGRFeature* f = OGRFeature::CreateFeature(lineLayer->GetLayerDefn());
        f->SetField("NAME", r.name);
        f->SetField("COLOR", r.colour);
        f->SetField("LINE_WIDTH", r.width);
        f->SetField("DISTANCE", 40000.0);
        f->SetField("DIST_OUT", 30000.0);
        f->SetField("GROUP_L_0", r.group);
        auto* line = new OGRLineString();
        for (const auto& [x, y] : r.points)
            line->addPoint(x, y);
        f->SetGeometryDirectly(line);
        ok = lineLayer->CreateFeature(f) == OGRERR_NONE;
        OGRFeature::DestroyFeature(f);
    }
    GDALClose(lines);
    if (!ok && error)
        *error = "cannot write the routes";
    return ok;
}

} // namespace shapemaker
