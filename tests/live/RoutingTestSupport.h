#pragma once
// What the ski-route tests share: the languages, a routing table over the
// lift lines of lifttest (lift ids 7, 8, 9 mapped to shape ids 101, 102,
// 103 in ski zone 3) and places of the relief as points with shape ids
// 5000 + their id, and the files written into a folder of the test's own.

#include "tests/live/LiftAnimationTestSupport.h"

#include "config/LanguageManager.h"
#include "shapelib/SHPShapefile.h"
#include "tests/shapelib/ShapeTestSupport.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <functional>
#include <string>
#include <vector>

namespace routingtest {

class TwoLanguages : public LanguageProvider {
public:
    bool isAvailable(LanguageManagement::LanguageId id, const std::string&) override
    {
        return id == LanguageManagement::DE || id == LanguageManagement::EN;
    }
    LanguageChoice defaultLanguage() override { return { true, LanguageManagement::DE, "DE" }; }
    std::vector<std::string> languageOrder() override { return { "DE", "EN" }; }
};

inline void useLanguage(LanguageManagement::LanguageId id)
{
    static TwoLanguages provider;
    LanguageManagement::LanguageManager& manager = LanguageManagement::LanguageManager::instance();
    if (!manager.hasLanguage(LanguageManagement::EN))
        manager.setup(provider);
    manager.setLanguage(id);
}

// A lift element of a routing table.
inline std::string liftXml(int id, const char* name, float length, float height = 300.0f, int zone = 3)
{
    return "<Lifts id=\"" + std::to_string(id) + "\" Name=\"" + name + "\" LiftHeightDifference=\""
        + std::to_string(height) + "\" LiftLength=\"" + std::to_string(length) + "\"><SkiZone id=\""
        + std::to_string(zone) + "\" Name=\"Nordtal\"/><LiftType id=\"1\" Name=\"Sessellift\"/></Lifts>";
}

inline std::string routeXml(int start, const char* startName, int end, const char* endName, const std::string& lifts)
{
    std::string route = "<SkiRoutenPlanner>";
    if (startName)
        route += "<StartLocality id=\"" + std::to_string(start) + "\" Name=\"" + startName + "\"/>";
    if (endName)
        route += "<EndLocality id=\"" + std::to_string(end) + "\" Name=\"" + endName + "\"/>";
    return route + lifts + "</SkiRoutenPlanner>";
}

inline QByteArray tableXml(const std::vector<std::string>& routes)
{
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<SkiRoutenPlanners>";
    for (const std::string& r : routes)
        text += r;
    return QByteArray::fromStdString(text + "</SkiRoutenPlanners>\n");
}

// Talstation (1) -> Gipfel (2) over Sessellift Nord and Gipfelbahn;
// Bergstation (3) -> Talstation over the Gipfelbahn downhill.
inline QByteArray sampleTable()
{
    return tableXml({ routeXml(1, "Talstation", 2, "Gipfel",
                          liftXml(7, "Sessellift Nord", 1200.0f) + liftXml(8, "Gipfelbahn", 1500.0f)),
        routeXml(3, "Bergstation", 1, "Talstation", liftXml(8, "Gipfelbahn", 1500.0f)) });
}

// Mapping entries (CODE, CODICE, OPERA21, VALLE).
inline QByteArray mappingXml(const std::vector<std::vector<int>>& entries)
{
    std::string text = "<root><file name=\"lifts.shp\">";
    for (const std::vector<int>& e : entries)
        text += "<feature CODE=\"" + std::to_string(e[0]) + "\" CODICE=\"" + std::to_string(e[1]) + "\" OPERA21=\""
            + std::to_string(e[2]) + "\" VALLE=\"" + std::to_string(e[3]) + "\"/>";
    return QByteArray::fromStdString(text + "</file></root>\n");
}

inline QByteArray sampleMapping()
{
    return mappingXml({ { 101, 1, 7, 3 }, { 102, 2, 8, 3 }, { 103, 3, 9, 3 } });
}

inline bool writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
}

struct Place {
    int id;
    const char* name;
    double x, y;
};

// Talstation at the foot of the Sessellift Nord, Bergstation at its top,
// Gipfel at the top of the Gipfelbahn, Tal at its foot.
inline const std::vector<Place>& places()
{
    static const std::vector<Place> p = { { 1, "Talstation", 598900, 5203900 }, { 2, "Gipfel", 606600, 5208100 },
        { 3, "Bergstation", 601600, 5209600 }, { 4, "Tal", 602900, 5203400 } };
    return p;
}

// The places as a point layer; the height function gives their heights.
inline bool openPlaces(shp::SHPShapefile& file, const std::function<double(double, double)>& height)
{
    shapetest::MemoryLayer layer(
        wkbPoint25D, { { "NAME", OFTString }, { "SHAPE_ID", OFTInteger }, { "DISTANCE", OFTReal } });
    for (const Place& p : places())
        layer.add(shapetest::point(p.x, p.y, height(p.x, p.y)),
            { { "NAME", p.name }, { "SHAPE_ID", std::to_string(5000 + p.id) }, { "DISTANCE", "100000" } });
    return layer.openIn(file);
}

} // namespace routingtest
