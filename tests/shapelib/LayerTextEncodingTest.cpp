// The texts of layers in the encoding each declares: a shapefile with a
// .cpg naming UTF-8, a Latin-1 shapefile that declares nothing, a GPX file
// and a layer built in memory from UTF-8 text. Each name is checked where a
// user meets it (its item in the places tree, the label drawn in the view,
// its page), and a renamed object saved as a new file comes back in the
// encoding it came in, as ogrinfo reads it.

#include "tests/GLTestSupport.h"

#include "shapelib/OGR_GPX_Driver.h"
#include "shapelib/SHPIcon.h"
#include "shapelib/SHPListView.h"
#include "shapelib/SHPObjectHtmlPage.h"
#include "shapelib/SHPObjectPersistentDataPort.h"
#include "shapelib/SHPShapefileOperations.h"
#include "shapelib/SHPShapefileRenderer.h"
#include "tests/config/IniScope.h"
#include "tests/shapelib/ShapeTestSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <memory>
#include <string>
#include <vector>

using namespace shapetest;

namespace {

// One object of a layer: its name and page as the layer's file stores them
// (in the layer's own encoding) and as the user must see them.
struct Named {
    std::string stored;
    std::string shown; // UTF-8
};

// A point shapefile with NAME and HTML_IMG ("<p>NAME</p>"), written with
// OGR's layer option ENCODING (null: the driver's default). The strings go
// to OGR as given: with an encoding OGR recodes them from UTF-8, with ""
// it writes their bytes unchanged.
void writeShapefile(const std::string& path, const char* encoding, const std::vector<Named>& names)
{
    GDALAllRegister();
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("ESRI Shapefile");
    GDALDataset* data = driver->Create(path.c_str(), 0, 0, 0, GDT_Unknown, nullptr);
    ASSERT_NE(data, nullptr) << path;
    OGRSpatialReference utm;
    utm.importFromEPSG(32632);
    CPLStringList options;
    if (encoding)
        options.SetNameValue("ENCODING", encoding);
    OGRLayer* layer = data->CreateLayer("names", &utm, wkbPoint, options.List());
    for (const char* field : { "NAME", "HTML_IMG" }) {
        OGRFieldDefn definition(field, OFTString);
        layer->CreateField(&definition);
    }
    double x = 600000.0;
    for (const Named& n : names) {
        OGRFeature* feature = OGRFeature::CreateFeature(layer->GetLayerDefn());
        feature->SetField("NAME", n.stored.c_str());
        feature->SetField("HTML_IMG", ("<p>" + n.stored + "</p>").c_str());
        OGRPoint at(x, 5200000.0);
        x += 100.0;
        feature->SetGeometry(&at);
        EXPECT_EQ(layer->CreateFeature(feature), OGRERR_NONE);
        OGRFeature::DestroyFeature(feature);
    }
    GDALClose(data);
}

// What ogrinfo says of the file (its text read as UTF-8), with the options
// before the file name.
QString ogrinfo(const QStringList& options, const QString& path)
{
    QProcess process;
    process.start(QStringLiteral("ogrinfo"), options + QStringList { "-ro", "-al", "-mdd", "all", path });
    if (!process.waitForFinished(60000))
        return QString();
    return QString::fromUtf8(process.readAllStandardOutput());
}

const std::vector<Named> kUtf8Names {
    { "Hütte", "Hütte" },
    { "Großglockner", "Großglockner" },
    { "Škofja Loka", "Škofja Loka" },
};
const std::vector<Named> kLatin1Names {
    { "H\xfctte", "Hütte" },
    { "Gro\xdfglockner", "Großglockner" },
    { "\xd6tztaler Blick", "Ötztaler Blick" },
};

class LayerText : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(gl.valid()) << gl.error().toStdString();
        ASSERT_TRUE(dir.isValid());
        const float position[3] = { 46.94f, 10.31f, 0.0f };
        const float identity[9] = { 1, 0, 0, 0, 1, 0, 0, 0, 1 };
        renderer.setReferenceFrame(position, identity, false);
    }
    std::string path(const char* name) const { return dir.filePath(QString::fromUtf8(name)).toStdString(); }

    // The label the view draws for the object, seen from 1000 m.
    std::wstring label(shp::SHPObject* object)
    {
        gl.bind();
        object->setVisible(true);
        shp::SHPIcon* icon = object->icon();
        if (!icon)
            return L"(no icon)";
        icon->updateFromDataPort();
        const float* a = icon->getAnchor();
        const float view[16] = { 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -a[0], -a[1], -a[2] - 1000.0f, 1 };
        icon->render(view, icon);
        return icon->lastDraw().text;
    }

    configtest::IniScope ini;
    testsupport::GLTestContext gl { 200, 200 };
    QTemporaryDir dir;
    shp::SHPShapefileRenderer renderer;
    shp::SHPListView tree { &renderer };
};

} // namespace

TEST_F(LayerText, EveryLayerShowsItsNamesInTheTreeOnTheLabelAndOnThePage)
{
    // A shapefile whose .cpg names UTF-8.
    writeShapefile(path("utf8.shp"), "UTF-8", kUtf8Names);
    QFile cpg(dir.filePath("utf8.cpg"));
    ASSERT_TRUE(cpg.open(QIODevice::ReadOnly));
    EXPECT_EQ(cpg.readAll().trimmed(), "UTF-8");
    EXPECT_TRUE(ogrinfo({}, dir.filePath("utf8.shp")).contains(QStringLiteral("NAME (String) = Škofja Loka")));

    // A Latin-1 shapefile that declares nothing: no .cpg, no code-page mark.
    writeShapefile(path("latin1.shp"), "", kLatin1Names);
    QFile::remove(dir.filePath("latin1.cpg"));
    ASSERT_FALSE(QFile::exists(dir.filePath("latin1.cpg")));
    const QString latin1Info = ogrinfo({ "--config", "SHAPE_ENCODING", "ISO-8859-1" }, dir.filePath("latin1.shp"));
    EXPECT_TRUE(latin1Info.contains(QStringLiteral("NAME (String) = Ötztaler Blick"))) << latin1Info.toStdString();
    EXPECT_TRUE(ogrinfo({}, dir.filePath("latin1.shp")).contains(QStringLiteral("SOURCE_ENCODING=\n")));

    // A GPX file, read by the program's GPX driver: its names are kept as
    // Latin-1 (a character outside it becomes "?") and it shows under
    // "Eigene Touren" and its file name.
    shp::registerGpxDriver(nullptr);
    {
        QFile gpx(dir.filePath("tour.gpx"));
        ASSERT_TRUE(gpx.open(QIODevice::WriteOnly));
        gpx.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                  "<gpx version=\"1.1\" creator=\"test\" xmlns=\"http://www.topografix.com/GPX/1/1\">\n"
                  "<wpt lat=\"47.074\" lon=\"12.694\"><name>Großglockner</name></wpt>\n"
                  "<wpt lat=\"46.166\" lon=\"14.306\"><name>Škofja Loka</name></wpt>\n"
                  "</gpx>\n");
    }

    // A layer built in memory from UTF-8 text.
    MemoryLayer memory(wkbPoint, { { "NAME", OFTString }, { "HTML_IMG", OFTString } });
    double x = 610000.0;
    for (const Named& n : kUtf8Names) {
        memory.add(point(x, 5210000.0, 0), { { "NAME", n.stored }, { "HTML_IMG", "<p>" + n.stored + "</p>" } });
        x += 100.0;
    }
    auto* inMemory = new shp::SHPRenderableShapefile(&renderer); // the renderer owns it
    ASSERT_TRUE(memory.openIn(*inMemory));
    tree.addShapefileItem(inMemory);

    struct Layer {
        const char* what;
        shp::SHPShapefile* file;
        std::uint32_t encoding;
        const std::vector<Named>* names;
        bool pages;
        const char* group = "";
    };
    const std::vector<Named> gpxNames { { "", "Großglockner" }, { "", "?kofja Loka" } };
    const Layer layers[] = {
        { "UTF-8 shapefile with .cpg", tree.openShapefileFile(path("utf8.shp")), shp::SHPShapefile::Utf8Text,
            &kUtf8Names, true },
        { "Latin-1 shapefile without .cpg", tree.openShapefileFile(path("latin1.shp")), shp::SHPShapefile::Latin1Text,
            &kLatin1Names, true },
        { "GPX file", tree.openShapefileFile(path("tour.gpx")), shp::SHPShapefile::Latin1Text, &gpxNames, false,
            "/Eigene Touren/tour.gpx" },
        { "layer in memory", inMemory, shp::SHPShapefile::Utf8Text, &kUtf8Names, true },
    };
    for (const Layer& layer : layers) {
        SCOPED_TRACE(layer.what);
        ASSERT_NE(layer.file, nullptr);
        EXPECT_EQ(layer.file->textEncoding(), layer.encoding);
        const std::vector<shp::SHPObject*>& objects = layer.file->orderedObjects();
        ASSERT_EQ(objects.size(), layer.names->size());
        for (std::size_t i = 0; i < objects.size(); ++i) {
            const QString shown = QString::fromUtf8((*layer.names)[i].shown.c_str());
            SCOPED_TRACE(shown.toStdString());
            // The places tree: the object's item bears the name, and the
            // name leads to an item.
            shp::SHPObjectItem* item = tree.findObjectItem(objects[i]);
            ASSERT_NE(item, nullptr);
            EXPECT_EQ(item->text(0), shown);
            EXPECT_NE(tree.findItemByPath(QString::fromUtf8(layer.group) + "/" + shown), nullptr);
            // The label in the view.
            EXPECT_EQ(label(objects[i]), shown.toStdWString());
            // The page, as the page window takes it.
            if (layer.pages) {
                shp::SHPObjectHtmlPage page(objects[i], 0, false);
                EXPECT_EQ(QString::fromStdString(page.pagePath()), "<p>" + shown + "</p>");
            }
        }
    }
}

// A renamed object saved as a new shapefile: its name in the encoding the
// file came in, as ogrinfo reads the copy (what OGR declares of it in
// SOURCE_ENCODING, and the name itself).
TEST_F(LayerText, SavedNamesKeepTheEncodingTheyCameIn)
{
    writeShapefile(path("utf8.shp"), "UTF-8", kUtf8Names);
    writeShapefile(path("latin1.shp"), "", kLatin1Names);
    QFile::remove(dir.filePath("latin1.cpg"));
    MemoryLayer memory(wkbPoint, { { "NAME", OFTString } });
    memory.add(point(610000.0, 5210000.0, 0), { { "NAME", "Hütte" } });
    auto* inMemory = new shp::SHPRenderableShapefile(&renderer); // the renderer owns it
    ASSERT_TRUE(memory.openIn(*inMemory));

    struct Case {
        const char* what;
        shp::SHPShapefile* file;
        const wchar_t* newName;
        const wchar_t* nameAfter;
        const char* copy;
        QStringList readAs; // ogrinfo's options
        const char* declared;
        const char* read;
    };
    const Case cases[] = {
        { "UTF-8 with .cpg", tree.openShapefileFile(path("utf8.shp")), L"Štefanova Hütte", L"Štefanova Hütte", "utf8-copy.shp", {},
            "SOURCE_ENCODING=UTF-8", "NAME (String) = Štefanova Hütte" },
        { "Latin-1 without .cpg", tree.openShapefileFile(path("latin1.shp")), L"Neue Hütte Š", L"Neue Hütte ?", "latin1-copy.shp",
            { "--config", "SHAPE_ENCODING", "ISO-8859-1" }, nullptr, "NAME (String) = Neue Hütte ?" },
        { "layer in memory", inMemory, L"Škofja Loka", L"Škofja Loka", "memory-copy.shp", {}, "SOURCE_ENCODING=UTF-8",
            "NAME (String) = Škofja Loka" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NE(c.file, nullptr);
        ASSERT_FALSE(c.file->orderedObjects().empty());
        c.file->orderedObjects().front()->dataPort()->setName(c.newName);
        // What the file's encoding cannot hold is "?".
        EXPECT_EQ(c.file->orderedObjects().front()->dataPort()->getName(), c.nameAfter);
        ASSERT_TRUE(shp::saveShapefileAs(c.file, path(c.copy).c_str(), false));
        const QString info = ogrinfo(c.readAs, dir.filePath(c.copy));
        EXPECT_TRUE(info.contains(QString::fromUtf8(c.read))) << info.toStdString();
        if (c.declared)
            EXPECT_TRUE(info.contains(QString::fromUtf8(c.declared))) << info.toStdString();
        else
            EXPECT_TRUE(ogrinfo({}, dir.filePath(c.copy)).contains(QStringLiteral("SOURCE_ENCODING=\n")));
    }
}

// Copies between files of different encodings: features copied from a
// Latin-1 file into a UTF-8 layer keep their names, and a copied UTF-8
// shapefile takes its .cpg along, so that it still reads as UTF-8.
TEST_F(LayerText, CopiesKeepTheNames)
{
    writeShapefile(path("latin1.shp"), "", kLatin1Names);
    QFile::remove(dir.filePath("latin1.cpg"));
    shp::SHPShapefile latin1;
    ASSERT_TRUE(latin1.open(path("latin1.shp").c_str(), true, false));
    MemoryLayer memory(wkbPoint, { { "NAME", OFTString } });
    shp::SHPShapefile utf8;
    ASSERT_TRUE(memory.openIn(utf8));
    shp::copyFeatures(&latin1, &utf8);
    utf8.layer()->ResetReading();
    std::vector<std::string> copied;
    while (OGRFeature* feature = utf8.layer()->GetNextFeature()) {
        copied.push_back(feature->GetFieldAsString("NAME"));
        OGRFeature::DestroyFeature(feature);
    }
    EXPECT_EQ(copied, (std::vector<std::string> { "Hütte", "Großglockner", "Ötztaler Blick" }));

    writeShapefile(path("utf8.shp"), "UTF-8", kUtf8Names);
    ASSERT_TRUE(shp::copyShapefileFiles(path("utf8.shp"), path("again.shp")));
    const shp::SHPShapefile* again = tree.openShapefileFile(path("again.shp"));
    ASSERT_NE(again, nullptr);
    ASSERT_EQ(again->orderedObjects().size(), 3u);
    EXPECT_EQ(again->orderedObjects().back()->dataPort()->getName(), L"Škofja Loka");
}
