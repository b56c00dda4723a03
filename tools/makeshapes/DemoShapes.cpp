/*
 * Builds the demo's shapefiles from tables held in the code, with heights sampled from the
 * generated relief. writeDemoShapes runs the stages in a fixed order: folder, points, routes,
 * areas, then the ski route files, and each stage closes its data set before the next one opens.
 * The first failure ends the run with a message, and files finished before it stay on disk. The
 * stages share one spatial reference and one zScale, and heights stored as geometry are divided by
 * that scale.
 */
#include "tools/makeshapes/DemoShapes.h"
#include "tools/makeshapes/DemoSkiRoutes.h"

#include "tools/makedataset/lib/ReliefModel.h"

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace shapemaker {

namespace {

// One row of the points table; x and y are UTM metres. The defaults on the trailing members let a
// row stop after its colour, which leaves it without a group or a page.
struct Poi {
    const char* name;
    double x, y;
    const char* colour;
    const char* group = "";
    // The description page written beside the shapefile (none: the
    // object shows the scene's default description).
    const char* page = "";
    // Read only when page is not empty, so a row that names a page must give its text too.
    const char* pageText = "";
};

// The hut's description page: shown in the description area when the hut
// is picked, with a print link and a link the desktop's browser opens.
const char* const kHutPage = R"page(<html><head><meta charset="utf-8"><title>Hütte am Grat</title></head>
<body>
<h2>Hütte am Grat</h2>
<p>Bewirtschaftete Schutzhütte auf 2.100 m über dem Tal, geöffnet von Juni bis Oktober.
Zustieg über den Panoramaweg in etwa zwei Stunden.</p>
<p>42 Lager, Küche bis 20 Uhr, Trinkwasser am Haus.</p>
<p><a href="javascript:window.print()">Seite drucken</a> ·
<a href="https://example.org/huette-am-grat" target="_blank">Webseite der Hütte</a></p>
</body></html>
)page";

// Writes in binary mode, so line ends and UTF-8 bytes reach the disk exactly as they stand in the
// literal.
bool writeText(const std::string& path, const char* text)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    const std::size_t length = std::strlen(text);
    const bool written = std::fwrite(text, 1, length, file) == length;
    // The close comes first in the expression, so the file is closed even after a short write.
    // Buffered data may reach the disk only here, so a failing close counts as a failed write.
    return std::fclose(file) == 0 && written;
}

// One row of the routes table. A route with empty sections becomes a plain line; otherwise points
// is the first part of a multi-line and sections holds the parts after it.
struct Route {
    const char* name;
    const char* colour;
    double width;
    std::vector<std::pair<double, double>> points;
    const char* group = "";
    // Further sections of a lift of several sections (a multi-line).
    std::vector<std::vector<std::pair<double, double>>> sections = {};
};

using Ring = std::vector<std::pair<double, double>>;

// An area: one polygon, or a multi-polygon of several, each an outer ring
// with optional holes.
struct Area {
    const char* name;
    const char* colour;
    // Nested as polygons, then rings, then corners. The first ring of a polygon is its outline and
    // later ones are holes, so the order of the rings matters.
    std::vector<std::vector<Ring>> polygons;
    // Water lies flat at the highest ground under it; a canopy follows the
    // ground at each corner.
    bool flat;
    // Written to EXTRUSION as it stands, without the division by zScale that the corner heights
    // get.
    double extrusion;
    const char* group;
};

// An ellipse of n corners, closed (the last corner repeats the first).
Ring ellipse(double cx, double cy, double rx, double ry, double turn, int n = 24)
{
    Ring ring;
    for (int i = 0; i <= n; ++i) {
        // The remainder brings the last step back to angle zero, so the closing corner equals the
        // first one exactly instead of differing by rounding. With n = 24 the corners are 15
        // degrees apart, and i = 24 repeats i = 0, which gives 25 points.
        const double a = 2.0 * std::acos(-1.0) * (i % n) / n;
        const double x = rx * std::cos(a), y = ry * std::sin(a);
        // Turns the corner about the ellipse's own centre by turn, in radians and
        // counter-clockwise, and only then moves it to cx, cy.
        ring.push_back({ cx + x * std::cos(turn) - y * std::sin(turn), cy + x * std::sin(turn) + y * std::cos(turn) });
    }
    return ring;
}

// A tour that winds across the valley south of the hamlet.
std::vector<std::pair<double, double>> tour()
{
    std::vector<std::pair<double, double>> points;
    // Gives 25 points, 500 m apart in x, that sway up to 1200 m either side of y = 5201500. At i =
    // 6, t is 0.25 and the point is x = 597000, y about 5202697.
    for (int i = 0; i <= 24; ++i) {
        const double t = i / 24.0;
        points.push_back({ 594000.0 + 12000.0 * t, 5201500.0 + 1200.0 * std::sin(t * 6.0) });
    }
    return points;
}

// The caller owns the returned data set and must pass it to GDALClose. A GDAL build without the
// shapefile driver ends in the same null result and message as a path that cannot be created.
GDALDataset* create(const std::string& path, std::string* error)
{
    GDALAllRegister();
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("ESRI Shapefile");
    GDALDataset* ds = driver ? driver->Create(path.c_str(), 0, 0, 0, GDT_Unknown, nullptr) : nullptr;
    if (!ds && error)
        *error = "cannot write " + path;
    return ds;
}

// Stops at the first field the driver refuses. The text width of 254 set below is the most a dBASE
// character field can hold.
bool addFields(OGRLayer* layer, const std::vector<std::pair<const char*, OGRFieldType>>& fields)
{
    for (const auto& [name, type] : fields) {
        OGRFieldDefn definition(name, type);
        // Room for a page's full path (the driver's default is 80).
        if (type == OFTString)
            definition.SetWidth(254);
        if (layer->CreateField(&definition) != OGRERR_NONE)
            return false;
    }
    return true;
}

// The highest ground within a ring's box.
double highestGround(const datasetmaker::ReliefExtent& extent, const Ring& ring)
{
    // Starts the box from the first corner, so the ring must not be empty.
    double x0 = ring[0].first, x1 = x0, y0 = ring[0].second, y1 = y0;
    for (const auto& [x, y] : ring) {
        x0 = std::min(x0, x);
        x1 = std::max(x1, x);
        y0 = std::min(y0, y);
        y1 = std::max(y1, y);
    }
    double highest = -1e9;
    // Samples an 11 by 11 grid that includes the box's edges; a box 800 m wide is read every 80 m.
    // The result is in the relief's metres, not yet divided by zScale.
    for (int i = 0; i <= 10; ++i)
        for (int j = 0; j <= 10; ++j)
            highest = std::max(highest,
                datasetmaker::reliefHeight(extent, x0 + (x1 - x0) * i / 10.0, y0 + (y1 - y0) * j / 10.0));
    return highest;
}

// Lakes (polygons, one with an island) and a forest of two parts (a
// multi-polygon) as a polygon layer with heights.
bool writeAreas(const std::string& path, OGRSpatialReference& utm, double zScale, std::string* error)
{
    // The default extent, as in the other writers, so that the layers take their heights from the
    // same relief.
    const datasetmaker::ReliefExtent extent;
    // The braces decide the shape: two ellipses inside one inner pair are an outline and its hole,
    // as in the second lake, while two separate pairs make two polygons, as in the forest.
    const Area areas[] = {
        { "Almsee", "#2a78ff", { { ellipse(605500, 5203000, 420, 260, 0.4) } }, true, 3.0, "Seen" },
        { "Grünsee", "#30b0ff",
            { { ellipse(598200, 5201200, 520, 330, -0.3), ellipse(598250, 5201200, 110, 70, 0.2, 12) } }, true, 3.0,
            "Seen" },
        { "Bannwald", "#1d8a2e",
            { { ellipse(600500, 5199000, 900, 420, 0.2, 16) }, { ellipse(602600, 5198600, 600, 380, -0.5, 16) } },
            false, 40.0, "Wald" },
    };
    GDALDataset* ds = create(path, error);
    if (!ds)
        return false;
    // Shapefiles have one polygon type for single and multiple polygons, so the two-part forest
    // fits in this layer as well.
    OGRLayer* layer = ds->CreateLayer("areas", &utm, wkbPolygon25D, nullptr);
    // Without a layer the field call is skipped and ok is false, which also keeps the loop below
    // from touching the null layer.
    bool ok = layer
        && addFields(layer,
            { { "NAME", OFTString }, { "COLOR", OFTString }, { "EXTRUSION", OFTReal }, { "DISTANCE", OFTReal },
                { "DIST_OUT", OFTReal }, { "GROUP_L_0", OFTString } });
    for (const Area& a : areas) {
        if (!ok)
            break;
        std::vector<OGRPolygon*> polygons;
        for (const std::vector<Ring>& rings : a.polygons) {
            // Taken from the outline alone and used for its holes too, so the shore of an island
            // lies at the same level as the lake. With the highest sample at 1200 m and zScale 2,
            // the corners get 1201 / 2 = 600.5.
            const double water = highestGround(extent, rings[0]) + 1.0;
            auto* polygon = new OGRPolygon();
            for (const Ring& ring : rings) {
                auto* r = new OGRLinearRing();
                for (const auto& [x, y] : ring)
                    r->addPoint(x, y, (a.flat ? water : datasetmaker::reliefHeight(extent, x, y)) / zScale);
                // The polygon takes ownership of the ring, and the first ring added becomes its
                // exterior.
                polygon->addRingDirectly(r);
            }
            polygons.push_back(polygon);
        }
        OGRFeature* f = OGRFeature::CreateFeature(layer->GetLayerDefn());
        f->SetField("NAME", a.name);
        f->SetField("COLOR", a.colour);
        f->SetField("EXTRUSION", a.extrusion);
        f->SetField("DISTANCE", 40000.0);
        f->SetField("DIST_OUT", 30000.0);
        f->SetField("GROUP_L_0", a.group);
        // The geometry passes to the feature in both branches, so destroying the feature frees the
        // polygons and nothing here deletes them.
        if (polygons.size() == 1) {
            f->SetGeometryDirectly(polygons[0]);
        } else {
            auto* multi = new OGRMultiPolygon();
            for (OGRPolygon* p : polygons)
                multi->addGeometryDirectly(p);
            f->SetGeometryDirectly(multi);
        }
        // The layer writes the feature's content but does not take the object, so it is destroyed
        // whether or not the write worked.
        ok = layer->CreateFeature(f) == OGRERR_NONE;
        OGRFeature::DestroyFeature(f);
    }
    // Closing flushes the layer and releases the handle; it happens on success and on failure
    // alike.
    GDALClose(ds);
    if (!ok && error)
        *error = "cannot write the areas";
    return ok;
}

} // namespace

// error may be null, in which case only the return value tells of the failure.
bool writeDemoShapes(const std::string& folder, double zScale, std::string* error)
{
    std::error_code ec;
    // This overload reports through ec instead of throwing; a folder that could not be made shows
    // when the files in it cannot be written.
    std::filesystem::create_directories(folder, ec);
    const datasetmaker::ReliefExtent extent;
    OGRSpatialReference utm;
    utm.importFromEPSG(32632);
    // Heights are divided by zScale, so zero is taken as no scaling. The corrected value is also
    // what the area and ski route writers receive.
    if (zScale == 0.0)
        zScale = 1.0;

    // The two stations stand on the ends of the route "Sessellift Nord" below, and the Almsee
    // point is the centre of that lake's ellipse in writeAreas. Moving one means moving the other.
    const Poi pois[] = {
        { "Hütte am Grat", 603500, 5209000, "#ff4020", "Hütten", "huette_am_grat.html", kHutPage },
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
                { "GROUP_L_0", OFTString }, { "HTML_IMG", OFTString } });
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
        // The page is written before the feature, so HTML_IMG never names a page that failed to be
        // written.
        if (*p.page) {
            // Named by its full path: the viewer does not start in this folder.
            const std::string page = std::filesystem::absolute(folder + "/" + p.page, ec).string();
            if (!writeText(page, p.pageText)) {
                if (error)
                    *error = "cannot write " + page;
                // This return bypasses the clean-up after the loop, so the feature and the data
                // set have to be released here.
                OGRFeature::DestroyFeature(f);
                GDALClose(points);
                return false;
            }
            f->SetField("HTML_IMG", page.c_str());
        }
        // A relief height of 1500 m with zScale 2 is stored as 750, which the scene's scale brings
        // back to 1500. The feature takes ownership of the new point.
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

    // In "Dreisektionenbahn" each further section starts at the point where the one before it
    // ends, so the lift has no gaps. Its empty group is spelled out because sections comes after
    // it in the struct.
    const Route routes[] = {
        { "Sessellift Nord", "#ff0000", 40.0, { { 599000, 5204000 }, { 601500, 5209500 } } },
        { "Gipfelbahn", "#ff0000", 40.0, { { 603000, 5203500 }, { 606500, 5208000 } } },
        { "Panoramaweg", "#ffe000", 30.0, tour(), "Touren" },
        { "Dreisektionenbahn", "#ff8000", 40.0, { { 594500, 5203000 }, { 595300, 5205800 } }, "",
            { { { 595300, 5205800 }, { 596100, 5208500 } }, { { 596100, 5208500 }, { 597000, 5211000 } } } },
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
                { "DIST_OUT", OFTReal }, { "GROUP_L_0", OFTString }, { "SHAPE_ID", OFTInteger },
                { "LIFT", OFTString }, { "TVB", OFTString }, { "XML_REG", OFTString }, { "XML_AREA", OFTString },
                { "XML_ID", OFTString }, { "ICON", OFTString }, { "SHOW_ICON", OFTInteger }, { "SIZE", OFTReal },
                { "ICON_HOEHE", OFTReal }, { "XML_GID", OFTInteger }, { "SHOW_ST", OFTInteger } });
    // The lifts' shape ids, types and skiing region, as the ski-pass
    // statistics of the services scene name them.
    const struct {
        // Compared with the route's name character by character; a route whose name is spelled
        // differently here gets none of the lift fields.
        const char* name;
        int shapeId;
        const char* type;
    } lifts[] = { { "Sessellift Nord", 101, "Sessellift" }, { "Gipfelbahn", 102, "Gondelbahn" },
        { "Dreisektionenbahn", 103, "Sessellift" } };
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
        // The names in lifts are distinct, so at most one entry applies to a route. Lift 101 gets
        // XML_ID "101" as text and XML_GID 4101 as a number.
        for (const auto& lift : lifts) {
            if (std::strcmp(lift.name, r.name) == 0) {
                f->SetField("SHAPE_ID", lift.shapeId);
                f->SetField("LIFT", lift.type);
                f->SetField("TVB", "Nordtal");
                // The lift-state service's facility; the icon shows once a
                // state is known.
                f->SetField("XML_REG", "nordtal");
                f->SetField("XML_AREA", "ski");
                f->SetField("XML_ID", std::to_string(lift.shapeId).c_str());
                // The facility-state table's global id; its state shows.
                f->SetField("XML_GID", 4000 + lift.shapeId);
                f->SetField("SHOW_ST", 1);
                f->SetField("ICON", "lift_icon.png");
            }
        }
        // The run has facility fields and an icon like the lifts, but SHAPE_ID, XML_GID and
        // SHOW_ST stay unset.
        if (std::strcmp(r.name, "Talabfahrt") == 0) {
            f->SetField("XML_REG", "nordtal");
            f->SetField("XML_AREA", "ski");
            f->SetField("XML_ID", "T1");
            f->SetField("ICON", "slope_icon.png");
        }
        // True for the routes given an icon just above. The hiking tour has none, so it skips this
        // block and keeps its DIST_OUT of 30000.
        if (f->IsFieldSetAndNotNull(f->GetFieldIndex("ICON"))) {
            // The icon stands on the line's (flat) anchor: its pole reaches
            // 300 m above the ground halfway along the line. Sized in metres
            // as the points' pins; hidden until a state is known, then drawn
            // from 100 m on (a line's DIST_OUT only concerns its icon).
            double length = 0.0;
            for (std::size_t i = 1; i < r.points.size(); ++i)
                length += std::hypot(r.points[i].first - r.points[i - 1].first,
                    r.points[i].second - r.points[i - 1].second);
            double x = r.points.front().first, y = r.points.front().second, walked = 0.0;
            // Walks the segments until the one that holds the middle of the length, then
            // interpolates inside it. For the run "Talabfahrt" the length is about 8946 m and its
            // half 4473 m; two segments cover 3479 m, so t is about 0.58 in the third and the
            // anchor lands near 601842, 5206141.
            for (std::size_t i = 1; i < r.points.size(); ++i) {
                const double step = std::hypot(r.points[i].first - r.points[i - 1].first,
                    r.points[i].second - r.points[i - 1].second);
                // The test on step keeps a repeated point, whose segment has no length, from
                // causing a division by zero.
                if (walked + step >= length / 2.0 && step > 0.0) {
                    const double t = (length / 2.0 - walked) / step;
                    x = r.points[i - 1].first + t * (r.points[i].first - r.points[i - 1].first);
                    y = r.points[i - 1].second + t * (r.points[i].second - r.points[i - 1].second);
                    break;
                }
                walked += step;
            }
            f->SetField("SHOW_ICON", 0);
            f->SetField("SIZE", 400.0);
            // The ground is divided by zScale first and the 300 added afterwards: ground at 1200 m
            // gives 1500 with zScale 1 and 900 with zScale 2.
            f->SetField("ICON_HOEHE", datasetmaker::reliefHeight(extent, x, y) / zScale + 300.0);
            // Replaces the 30000 set for the route above, so this line must come after that one.
            f->SetField("DIST_OUT", 100.0);
        }
        auto* line = new OGRLineString();
        for (const auto& [x, y] : r.points)
            line->addPoint(x, y);
        if (r.sections.empty()) {
            f->SetGeometryDirectly(line);
        } else {
            auto* multi = new OGRMultiLineString();
            // The first section goes in first, so the parts keep the order in which the lift runs.
            multi->addGeometryDirectly(line);
            for (const auto& section : r.sections) {
                auto* part = new OGRLineString();
                for (const auto& [x, y] : section)
                    part->addPoint(x, y);
                multi->addGeometryDirectly(part);
            }
            f->SetGeometryDirectly(multi);
        }
        ok = lineLayer->CreateFeature(f) == OGRERR_NONE;
        OGRFeature::DestroyFeature(f);
    }
    GDALClose(lines);
    if (!ok) {
        if (error)
            *error = "cannot write the routes";
        return false;
    }
    // The ski route files are written only once the areas have succeeded; both functions fill in
    // error themselves.
    return writeAreas(folder + "/areas.shp", utm, zScale, error) && writeDemoSkiRoutes(folder, zScale, error);
}

} // namespace shapemaker
