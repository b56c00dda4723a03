#pragma once
// What the search tests share: the feeds of tests/search/data/feeds, a
// manager whose items are released with it, and the service fake
// (tools/servicefake) started on a free port of 127.0.0.1 over an answer
// folder below a temporary folder, stopped at the end of the test.

#include "terrain/search/MapItem.h"
#include "terrain/search/ShapeModelManager.h"

#include "tests/ServiceFakeProcess.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

namespace searchtest {

inline std::string feed(const std::string& name)
{
    std::ifstream in(std::string(VELMAROK_TEST_DATA_DIR) + "/feeds/" + name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    EXPECT_FALSE(text.str().empty()) << name;
    return text.str();
}

// A manager that releases the items it kept.
class OwningManager : public GeoDataImport::ShapeModelManager {
public:
    ~OwningManager()
    {
        for (GeoDataImport::MapItem* item : allItems())
            delete item;
    }
    GeoDataImport::PointOfInterest* point(int index) const
    {
        return static_cast<GeoDataImport::PointOfInterest*>(items(GeoDataImport::Point).at(std::size_t(index)));
    }
    GeoDataImport::LineString* line(int index) const
    {
        return static_cast<GeoDataImport::LineString*>(items(GeoDataImport::Line).at(std::size_t(index)));
    }
};

class ServiceFakeProcess : public servicefaketest::ServiceFakeProcess {
public:
    ServiceFakeProcess()
        : servicefaketest::ServiceFakeProcess({ "tourism", "images", "lines" })
    {
    }
    std::string baseUrl() const { return url("/RSS.ashx"); }
    // The fake's line-data service (answers lines/<localId>.xml).
    std::string lineServiceUrl() const { return url("/LineData.ashx"); }
    // Writes an answer file (e.g. "tourism/POI.xml").
    void answer(const std::string& name, const std::string& content)
    {
        servicefaketest::ServiceFakeProcess::answer(
            QString::fromStdString(name), QByteArray(content.data(), int(content.size())));
    }
    void drop(const std::string& name) { servicefaketest::ServiceFakeProcess::drop(QString::fromStdString(name)); }
    // The request targets the fake received, a line each.
    std::string requests() const { return readFile("requests.log"); }
};

inline std::size_t count(const std::string& text, const std::string& part)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++n;
    return n;
}

} // namespace searchtest
