// Adding terrains to the engine widget and the texture surfaces they get:
// the masked surface of MASK_TEXTURE, the blended surface of
// TMAP_BLEND_ENABLE, the blend value and the channel choice switching the
// surfaces on the fixed-function and the GLSL path; progressive rendering
// for a network terrain and the dataset file dialog; the shape table of
// contents (map server or local files), the panel's connections and the
// default action of a list item.
#include "tests/engine/ChannelDatasetSupport.h" // before the GL headers of the widget

#include "terrain/widget/TerrainEngineWidget.h"

#include "engine/render/BlendedTerrainSurface.h"
#include "engine/render/BlendingState.h"
#include "engine/gl/MaskTexture.h"
#include "engine/gl/RenderOptions.h"
#include "engine/render/SingleTexturedTerrainSurface.h"
#include "engine/render/Terrain.h"
#include "engine/dataset/TerrainDataset.h"
#include "engine/render/TextureBlendSettings.h"
#include "foundation/FolderRegistry.h"
#include "terrain/widget/NetworkDatasetLoader.h"
#include "terrain/widget/ViewDatasets.h"
#include "shapelib/SHPListView.h"
#include "shapelib/SHPWidget.h"
#include "net/ConnectionData.h"
#include "net/ShapeTocHandler.h"
#include "net/VoskletClientProtocol.h"
#include "tests/CapturedLog.h"
#include "tests/config/IniScope.h"
#include "tests/terrain/MaskImageSupport.h"
#include "tests/terrain/NavigationTestSupport.h"

#define VELMAROK_TESTSUPPORT_WITHOUT_GLEW
#include "tests/GLTestSupport.h"
#include "engine/render/TerrainEngine.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <QApplication>
#include <QFileDialog>
#include <QImage>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <fstream>
#include <memory>
#include <atomic>
#include <thread>

namespace {

using channeldataset::Channel;

// A widget whose flights to list items are counted.
class CountingWidget : public TerrainEngineWidget {
public:
    CountingWidget()
        : TerrainEngineWidget(nullptr, "MainTerrainEngine")
    {
    }
    // The items belong to the tests; the pointers are only compared with the address of the item
    // sent.
    std::vector<shp::SHPListItem*> flights;

protected:
    // The base version is not called, so the view does not move and only the decision to fly is
    // tested.
    void flyToShapeItem(shp::SHPListItem* item) override { flights.push_back(item); }
};

// Restores the GLSL switch and the blend settings a test changes.
struct BlendStateGuard {
    // Both initialisers run before the constructor body, so they keep the values from before GLSL
    // is switched off.
    bool glsl = isGLSLSupported();
    TextureBlendSettings settings = TextureBlendSettings::instance();
    BlendStateGuard() { setGLSLSupported(false); }
    ~BlendStateGuard()
    {
        setGLSLSupported(glsl);
        TextureBlendSettings::instance() = settings;
        // Reading an empty store puts the process-wide blending groups back to what they are
        // without any settings.
        INIFile empty;
        BlendingState::instance()->readFromIni(empty);
    }
};

class TerrainAddition : public testing::Test {
protected:
    // Widgets need a QApplication. The widget pointer stays empty until make(), so creating the
    // application here is early enough.
    TerrainAddition() { testsupport::qtApplication(); }
    ~TerrainAddition() override
    {
        // The widget goes first, while the registry, the blend settings and the dataset folder it
        // was built with still exist.
        widget.reset();
        FolderRegistry::clear();
    }

    // The process-wide blending groups as the test's store configures them.
    void readBlendingGroups() { BlendingState::instance()->readFromIni(INIFile::instance()); }
    // One widget at a time: the engine's input and display are process-wide.
    CountingWidget& make()
    {
        // Without this line the new widget would be built before the assignment destroys the old
        // one, and two would exist for a moment.
        widget.reset();
        widget = std::make_unique<CountingWidget>();
        return *widget;
    }
    // A dataset of geometry and the two default texture channels.
    std::string twoChannels()
    {
        // The result is the dataset's name without its extension; the dialog test appends ".wb" to
        // name the file itself. Each call writes under the same name in the test's folder.
        return channeldataset::writeTerrain(dir, "two", { { "geometry" }, { "texturemap" }, { "texturemap2" } });
    }
    Terrain& onlyTerrain()
    {
        // For tests that have added exactly one terrain: front() needs a list that is not empty.
        EXPECT_EQ(widget->engine().getTerrains().size(), 1u);
        return *widget->engine().getTerrains().front();
    }

    // Members go in reverse order: the folder is removed, then the blend state and the user
    // settings are put back, and the ini scope ends last.
    configtest::IniScope ini;
    navtest::UserSettingsScope user;
    BlendStateGuard blendGuard;
    TempDir dir;
    std::unique_ptr<CountingWidget> widget;
};

// ---- the blend value ----

TEST_F(TerrainAddition, BlendValueIsClampedAndOnlyAChangeIsSignalled)
{
    make();
    QSignalSpy changes(widget.get(), &TerrainEngineWidget::blending_changed);
    // Minus one stands for "never set" and differs from 0, which is a real end of the slider.
    EXPECT_EQ(widget->blendValue(), -1);
    struct Step {
        int in, stored, emitted;
    };
    // The third number is the running total of signals. From -1, 150 is stored as 100 and
    // signalled; 100 again is no change; -5 becomes 0 and makes the second signal; 0 again adds
    // none; 25 makes the third.
    for (const Step& step :
        { Step { 150, 100, 1 }, Step { 100, 100, 1 }, Step { -5, 0, 2 }, Step { 0, 0, 2 }, Step { 25, 25, 3 } }) {
        widget->setTextureBlending(step.in);
        EXPECT_EQ(widget->blendValue(), step.stored) << step.in;
        EXPECT_EQ(changes.count(), step.emitted) << step.in;
        // The shared settings hold a fraction and not the percentage: 25 is stored there as 0.25.
        EXPECT_FLOAT_EQ(TextureBlendSettings::instance().blendValue, step.stored / 100.0f);
    }
    EXPECT_EQ(changes.last().at(0).toInt(), 25);
}

TEST_F(TerrainAddition, ConstructionAppliesTheStartBlendValueWhenBlendingIsOn)
{
    make();
    EXPECT_EQ(widget->blendValue(), -1); // blending off: untouched
    ini.set("TMAP_BLEND_ENABLE", "1");
    // Zero must be applied as a value and not be taken for "not set", and 250 is clamped to 100 as
    // in the setter.
    for (const auto& [text, stored] : std::vector<std::pair<const char*, int>> { { "0", 0 }, { "250", 100 } }) {
        ini.set("TMAP_BLEND_VALUE", text);
        // The start value is read during construction, so every round needs a new widget after the
        // setting has changed.
        make();
        EXPECT_EQ(widget->blendValue(), stored) << text;
    }
}

TEST_F(TerrainAddition, FixedFunctionBlendingSwitchesBetweenBlendmapsAndTmap)
{
    ini.set("TMAP_BLEND_ENABLE", "1");
    ini.set("TMAP_BLEND_VALUE", "30");
    // The groups must be known before the terrain is added, since "blendmaps" is made while it
    // loads and is not added later.
    readBlendingGroups();
    make();
    ASSERT_TRUE(widget->addTerrainDataset(twoChannels(), false));
    Terrain& terrain = onlyTerrain();
    auto* blend = dynamic_cast<BlendedTerrainSurface*>(terrain.getSurface("blendmaps"));
    auto* tmap = dynamic_cast<SingleTexturedTerrainSurface*>(terrain.getSurface("tmap"));
    ASSERT_NE(blend, nullptr);
    ASSERT_NE(tmap, nullptr);
    EXPECT_EQ(terrain.activeSurface(), blend);
    // The factor is the weight of the first channel and runs against the slider: 1 - 30/100 = 0.7.
    EXPECT_FLOAT_EQ(blend->blendShader()->blendFactor, 0.7f);
    EXPECT_EQ(blend->channelName(0), "texturemap");
    EXPECT_EQ(blend->channelName(1), "texturemap2");
    EXPECT_EQ(widget->blendValue(), 30);

    struct Case {
        int value;
        TerrainSurface* active;
        float factor; // of "blendmaps" when it is active
        const char* tmapChannel; // when "tmap" is active
    };
    // The order crosses between the two surfaces several times. At 0 and 100 a single texture is
    // enough, so "tmap" takes over with the first or the second channel; 1 and 99 are still
    // blended, with 0.99 and 0.01 left for the first.
    for (const Case& c :
        { Case { 50, blend, 0.5f, "" }, Case { 25, blend, 0.75f, "" }, Case { 0, tmap, 0, "texturemap" },
            Case { 99, blend, 0.01f, "" }, Case { 100, tmap, 0, "texturemap2" }, Case { 1, blend, 0.99f, "" } }) {
        widget->setTextureBlending(c.value);
        EXPECT_EQ(terrain.activeSurface(), c.active) << c.value;
        if (c.active == blend)
            EXPECT_FLOAT_EQ(blend->blendShader()->blendFactor, c.factor) << c.value;
        else
            EXPECT_EQ(tmap->channelName(0), c.tmapChannel) << c.value;
    }

    // The channel choice makes "blendmaps" active even at an end of the slider.
    widget->setTextureBlending(0);
    ASSERT_EQ(terrain.activeSurface(), tmap);
    // Created after the slider was moved to 0, so it counts only what the channel choice emits,
    // which is nothing.
    QSignalSpy changes(widget.get(), &TerrainEngineWidget::blending_changed);
    widget->setTextureBlendingChannels("texturemap2", "texturemap");
    EXPECT_EQ(terrain.activeSurface(), blend);
    EXPECT_EQ(blend->channelName(0), "texturemap2");
    EXPECT_EQ(blend->channelName(1), "texturemap");
    EXPECT_EQ(changes.count(), 0);
    // The active surface and the slider may differ after a channel choice: "blendmaps" is shown
    // although the value is still 0.
    EXPECT_EQ(widget->blendValue(), 0);
}

TEST_F(TerrainAddition, StartValueAtEitherEndLeavesBlendmapsInactive)
{
    ini.set("TMAP_BLEND_ENABLE", "1");
    readBlendingGroups();
    // The groups were read once, before the loop; being process-wide they also hold for the second
    // widget.
    for (const char* value : { "0", "100" }) {
        ini.set("TMAP_BLEND_VALUE", value);
        make();
        ASSERT_TRUE(widget->addTerrainDataset(twoChannels(), false));
        Terrain& terrain = onlyTerrain();
        // The surface is made even when the start value does not need it, so that a later move of
        // the slider can switch to it.
        ASSERT_NE(terrain.getSurface("blendmaps"), nullptr) << value;
        EXPECT_EQ(terrain.activeSurface(), terrain.getSurface("tmap")) << value;
    }
}

TEST_F(TerrainAddition, TerrainWithoutBlendmapsKeepsItsSurfaceInsideTheRange)
{
    make(); // blending off while the terrain loads: no "blendmaps"
    ASSERT_TRUE(widget->addTerrainDataset(twoChannels(), false));
    Terrain& terrain = onlyTerrain();
    auto* tmap = dynamic_cast<SingleTexturedTerrainSurface*>(terrain.getSurface("tmap"));
    ASSERT_NE(tmap, nullptr);
    EXPECT_EQ(terrain.getSurface("blendmaps"), nullptr);

    // Without blending groups the ends have no channel to switch to.
    widget->setTextureBlending(100);
    EXPECT_EQ(tmap->channelName(0), "texturemap");

    ini.set("TMAP_BLEND_ENABLE", "1");
    // The groups arrive after the terrain was loaded. From here on the ends of the slider have
    // channels to choose, but the terrain still has no "blendmaps".
    readBlendingGroups();
    // Inside the range there is nothing to blend with, so "tmap" stays active and keeps the
    // channel it had.
    widget->setTextureBlending(40);
    EXPECT_EQ(terrain.activeSurface(), tmap);
    EXPECT_EQ(tmap->channelName(0), "texturemap");
    // At an end the single-textured surface is enough: it changes its channel from texturemap to
    // texturemap2 without a change of surface.
    widget->setTextureBlending(100);
    EXPECT_EQ(tmap->channelName(0), "texturemap2");
    EXPECT_EQ(terrain.activeSurface(), tmap);
    widget->setTextureBlending(0);
    EXPECT_EQ(tmap->channelName(0), "texturemap");

    // Choosing channels without "blendmaps" changes nothing.
    widget->setTextureBlendingChannels("a", "b");
    EXPECT_EQ(terrain.activeSurface(), tmap);
}

TEST_F(TerrainAddition, GlslPathOnlySetsTheParametersAndRefreshes)
{
    ini.set("TMAP_BLEND_ENABLE", "1");
    readBlendingGroups();
    make();
    // No terrain: the channels stay, the value still goes through.
    QSignalSpy changes(widget.get(), &TerrainEngineWidget::blending_changed);
    // The fixture starts with GLSL off; its guard also puts the original switch back after the
    // test.
    setGLSLSupported(true);
    // With no terrain loaded the choice is dropped: "x" and "y" do not reach the shared settings,
    // which keep the default pair.
    widget->setTextureBlendingChannels("x", "y");
    EXPECT_EQ(TextureBlendSettings::instance().channelA, "texturemap");
    EXPECT_EQ(TextureBlendSettings::instance().channelB, "texturemap2");
    widget->setTextureBlending(60);
    EXPECT_FLOAT_EQ(TextureBlendSettings::instance().blendValue, 0.6f);
    EXPECT_EQ(changes.count(), 1);

    // A terrain loaded on the GLSL path gets no "blendmaps".
    ASSERT_TRUE(widget->addTerrainDataset(twoChannels(), false));
    Terrain& terrain = onlyTerrain();
    EXPECT_EQ(terrain.getSurface("blendmaps"), nullptr);
    // Remembered to show that on this path neither the value nor the channels ever change the
    // surface; they only alter the shared parameters.
    TerrainSurface* active = terrain.activeSurface();
    ASSERT_NE(active, nullptr);
    widget->setTextureBlending(25);
    EXPECT_FLOAT_EQ(TextureBlendSettings::instance().blendValue, 0.25f);
    EXPECT_EQ(terrain.activeSurface(), active);
    // The same call as before the terrain was added, but now it reaches the settings.
    widget->setTextureBlendingChannels("texturemap2", "texturemap");
    EXPECT_EQ(TextureBlendSettings::instance().channelA, "texturemap2");
    EXPECT_EQ(TextureBlendSettings::instance().channelB, "texturemap");
    EXPECT_EQ(terrain.activeSurface(), active);
}

// ---- the mask ----

TEST_F(TerrainAddition, MaskTextureGivesTheMaskedSurfaceWithTheConfiguredColour)
{
    // The mask covers x from 0 to 5000 and y from 0 to -3000 and is set in its left half. The far
    // x is read back from the extent below.
    masktest::writeMask(dir.file("mask"), 0, 0, 5000, -3000, [](double u, double) { return u < 0.5; });
    // MASK_TEXTURE holds a bare file name, so its folder must be registered before the terrain is
    // added.
    FolderRegistry::addFolder(FolderRegistry::Terrain, dir.path());
    ini.set("MASK_TEXTURE", "mask.png");
    ini.set("MASK_COLOR", "red");
    ini.set("TMAP_BLEND_ENABLE", "1"); // the mask comes first
    make();
    ASSERT_TRUE(widget->addTerrainDataset(twoChannels(), false));
    Terrain& terrain = onlyTerrain();
    auto* masked = dynamic_cast<MaskedTexturedTerrainSurface*>(terrain.getSurface("maskedtexture"));
    ASSERT_NE(masked, nullptr);
    EXPECT_EQ(terrain.activeSurface(), masked);
    EXPECT_EQ(terrain.getSurface("blendmaps"), nullptr);
    EXPECT_EQ(masked->channelName(0), "texturemap");
    ASSERT_NE(widget->mask(), nullptr);
    // The surface's shader and the widget refer to one and the same mask object, not to two
    // copies.
    EXPECT_EQ(masked->maskedShader()->mask, widget->mask());
    EXPECT_EQ(widget->mask()->width(), 64u);
    EXPECT_NEAR(MaskTexture::extent().x1, 5000.0, 1e-6);
    const float* colour = masked->maskedShader()->color;
    // The shader gives a bare pointer to four floats; vectors let the test compare them and print
    // them on failure. The fourth component of "red" is expected to be 0.
    EXPECT_EQ((std::vector<float> { colour[0], colour[1], colour[2], colour[3] }),
        (std::vector<float> { 1.0f, 0.0f, 0.0f, 0.0f }));

    // A second terrain gets a mask of its own; the first keeps its mask.
    MaskTexture* first = widget->mask();
    ASSERT_TRUE(widget->addTerrainDataset(twoChannels(), false));
    auto* second
        = dynamic_cast<MaskedTexturedTerrainSurface*>(widget->engine().getTerrains().back()->getSurface("maskedtexture"));
    ASSERT_NE(second, nullptr);
    EXPECT_NE(widget->mask(), first);
    EXPECT_EQ(second->maskedShader()->mask, widget->mask());
    // The first terrain must go on drawing with the mask made for it, although the widget now
    // reports the second one.
    EXPECT_EQ(masked->maskedShader()->mask, first);
}

TEST_F(TerrainAddition, MaskThatCannotBeFoundOrReadLeavesTheTexture)
{
    FolderRegistry::addFolder(FolderRegistry::Terrain, dir.path());
    // This file is found but cannot be decoded, while missing.png already fails in the search.
    // Both ways must end alike.
    std::ofstream(dir.file("broken.png")) << "not an image";
    for (const char* name : { "missing.png", "broken.png" }) {
        ini.set("MASK_TEXTURE", name);
        make();
        testsupport::CapturedLog log(1);
        // A mask that fails does not make adding the terrain fail; it only falls back to the plain
        // texture and logs a line.
        ASSERT_TRUE(widget->addTerrainDataset(twoChannels(), false)) << name;
        const std::string lines = log.take();
        EXPECT_NE(lines.find("Could not open Mask Texture"), std::string::npos) << lines;
        Terrain& terrain = onlyTerrain();
        EXPECT_EQ(terrain.getSurface("maskedtexture"), nullptr) << name;
        EXPECT_EQ(terrain.activeSurface(), terrain.getSurface("tmap")) << name;
        EXPECT_EQ(widget->mask(), nullptr) << name;
    }
}

// ---- adding terrains ----

class OneDatasetSource : public NetworkDatasetSource {
public:
    std::string path;
    // Every call opens a new dataset and hands its ownership to the caller. EXPECT is used since a
    // failed ASSERT returns without a value, which this return type does not allow.
    std::unique_ptr<TerrainDatasetInterface> openTerrainDataset() override
    {
        auto dataset = std::make_unique<TerrainDataset>();
        EXPECT_TRUE(dataset->open(path));
        return dataset;
    }
    // The source keeps no dataset, so there is nothing to close here.
    void closeDatasets() override { }
};

TEST_F(TerrainAddition, NetworkTerrainSwitchesProgressiveRenderingOn)
{
    const std::string dataset = twoChannels();
    make();
    // Switched off first, so that finding it on later can only come from adding the terrain.
    widget->engine().getRenderOptions().setFlag(RenderOptions::PROGRESSIVE_RENDERING, false);
    // A copy of the options, since the widget's own object is the one that could change. A local
    // terrain must leave all flags as they were.
    const RenderOptions before = widget->engine().getRenderOptions();
    QSignalSpy flags(widget.get(), &TerrainEngineWidget::flags_changed);
    ASSERT_TRUE(widget->addTerrainDataset(dataset, false));
    EXPECT_EQ(flags.count(), 0);
    EXPECT_FALSE(widget->engine().getRenderOptions().hasFlag(RenderOptions::PROGRESSIVE_RENDERING));
    EXPECT_EQ(widget->engine().getRenderOptions().flags, before.flags);

    ini.set("NETWORK/ACTIVE", "1");
    OneDatasetSource source;
    source.path = dataset;
    widget->datasets().setNetworkSource(&source);
    ASSERT_TRUE(widget->connectDataset("server", false));
    // The number of signals that connecting causes is measured and not assumed, as a base for the
    // total below.
    const int fromConnecting = flags.count();
    widget->engine().getRenderOptions().setFlag(RenderOptions::PROGRESSIVE_RENDERING, false);
    ASSERT_TRUE(widget->addTerrainDataset("server", false));
    EXPECT_TRUE(widget->engine().getRenderOptions().hasFlag(RenderOptions::PROGRESSIVE_RENDERING));
    // Adding by the server's name is expected to signal as often as connecting did, plus once for
    // the flag. If connecting gave 1 signal, the total would be 3.
    EXPECT_EQ(flags.count(), 2 * fromConnecting + 1);
}

// Answers every file dialog shown while it lives: with the file, or with a
// cancel when the file is empty. It keeps answering, since an answer given
// before the dialog's own event loop runs is lost.
std::unique_ptr<QTimer> answerFileDialogs(const QString& file, QString* filter)
{
    // The caller must keep the timer for as long as dialogs are to be answered, and the QString
    // behind filter must outlive it, because the lambda writes through that pointer at each
    // dialog.
    auto poll = std::make_unique<QTimer>();
    QObject::connect(poll.get(), &QTimer::timeout, [file, filter] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<QFileDialog*>(top);
            // A dialog already answered can still be among the top-level widgets; being hidden, it
            // is passed over.
            if (!dialog || !dialog->isVisible())
                continue;
            *filter = dialog->nameFilters().join(";");
            if (file.isEmpty()) {
                dialog->reject();
            } else {
                // Typed as the user types it: the dialog's own selection
                // waits for its file-system model to read the folder.
                auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
                ASSERT_NE(name, nullptr);
                name->setText(file);
                // done() is public in QDialog but protected in QFileDialog, hence the cast. The
                // call is virtual and still runs the file dialog's own version.
                static_cast<QDialog*>(dialog)->done(QDialog::Accepted);
            }
        }
    });
    poll->start(20);
    return poll;
}

TEST_F(TerrainAddition, FileDialogAddsTheChosenDatasetAndCancelChangesNothing)
{
    const std::string dataset = twoChannels();
    make();
    QString filter;
    std::unique_ptr<QTimer> answers = answerFileDialogs(QString(), &filter);
    // Starts as true, so the false expected below must have been written by the call.
    bool added = true;
    // The method is called by name and blocks in the dialog's event loop, where the timer can
    // fire. The ASSERT checks that the method was found and called; its own result goes into
    // added.
    ASSERT_TRUE(QMetaObject::invokeMethod(widget.get(), "loadTerrainDataset", Q_RETURN_ARG(bool, added)));
    EXPECT_FALSE(added);
    EXPECT_EQ(filter, "*.wb");
    EXPECT_TRUE(widget->engine().getTerrains().empty());
    EXPECT_FALSE(widget->isSetupComplete());

    // The assignment destroys the cancelling timer, so only the new one answers the next dialog.
    answers = answerFileDialogs(QString::fromStdString(dataset + ".wb"), &filter);
    ASSERT_TRUE(QMetaObject::invokeMethod(widget.get(), "loadTerrainDataset", Q_RETURN_ARG(bool, added)));
    EXPECT_TRUE(added);
    EXPECT_EQ(widget->engine().getTerrains().size(), 1u);
    EXPECT_TRUE(widget->isSetupComplete());
}

// ---- the shape list ----

// Records what the widget asks of the list.
class RecordingListView : public shp::SHPListView {
public:
    // What itemActions() returns for every item; a test fills it before it triggers the default
    // action.
    std::vector<ContextMenuEntry> actions;
    std::vector<std::string> calls;
    std::vector<std::pair<uint, QByteArray>> data;
    // Runs in step with data: entry i tells whether delivery i ran on the GUI thread.
    std::vector<bool> dataOnGuiThread;
    const shptoc::TocFile* tocFile = nullptr;

    std::vector<ContextMenuEntry> itemActions(shp::SHPListItem*) override { return actions; }
    void addTocFile(const shptoc::TocFile* toc) override
    {
        tocFile = toc;
        calls.push_back("toc shapefile");
    }
    // Only the path is noted and nothing is read, so a test can offer a file with arbitrary
    // content as a table.
    void openTocFile(const std::string& path) override { calls.push_back("open " + path); }
    void loadLocalShapeData(const std::string& index, const std::string& data, bool) override
    {
        calls.push_back("load " + index + " " + data);
    }
    void requestMissingShapes(const std::string& index, const std::string& data, bool) override
    {
        calls.push_back("request " + index + " " + data);
    }
    void processShapefileTocData(uint id, QByteArray bytes) override
    {
        // The whole byte array is kept with its length, so records that contain zero bytes can be
        // compared.
        data.emplace_back(id, bytes);
        dataOnGuiThread.push_back(QThread::currentThread() == qApp->thread());
    }
};

// A protocol that takes every shape request and sends nothing.
class AcceptingProtocol : public voskletNet::VoskletClientProtocol {
public:
    explicit AcceptingProtocol(voskletNet::ClientConnectionData& data)
        : VoskletClientProtocol(data, 1.0f)
    {
    }
    // True reports the request as taken. Nothing is sent; the tests supply the answers themselves
    // through answerShape().
    bool requestResource(const std::string&, const std::string&, bool) override { return true; }
};

// The map server's handler with a table of contents listing shapes 7, 8 and
// 9 (records "abc", "\0x" and "z").
voskletNet::ShapeTocHandler* serverTocHandler(voskletNet::VoskletClientProtocol& protocol)
{
    // The inner call with Z_NULL gives zlib's start value, from which the sum over the bytes goes
    // on. The table entries carry these sums of the records that are delivered later.
    auto crc = [](const std::string& bytes) {
        return static_cast<std::uint32_t>(
            crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(bytes.data()), uInt(bytes.size())));
    };
    shptoc::TocFile toc;
    toc.trees[""].addPath({}, shptoc::ShapeEntry(7, "a", 0, crc("abc")));
    // The length is needed because the record begins with a zero byte; made from the bare literal,
    // the string would be empty.
    toc.trees[""].addPath({ "b" }, shptoc::ShapeEntry(8, "b", 0, crc(std::string("\0x", 2))));
    toc.trees[""].addPath({}, shptoc::ShapeEntry(9, "c", 0, crc("z")));
    voskletNet::ShapeTocHandler* handler = voskletNet::ShapeTocHandler::instance();
    handler->setConnection(&protocol);
    // The table is moved into the handler, so later checks must go through handler->tocFile() and
    // not through this local object.
    handler->setTocFile(std::move(toc));
    return handler;
}

// The server's answer with one shape's record.
void answerShape(voskletNet::ShapeTocHandler* handler, int id, const std::string& bytes)
{
    // A copy, so the buffer does not depend on the caller's string, often a temporary.
    SharedByteBufferRef data = SharedByteBufferRef::copyOf(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    // The answer names its shape with the same encoding that a request for it uses.
    handler->handle("shapetoc", voskletNet::encodeShapeTocDataRequest({ static_cast<std::uint32_t>(id) }), data, 0);
}

// The receiver of default actions.
class ActionTarget : public QObject {
    Q_OBJECT
public:
    int pings = 0;
public Q_SLOTS:
    void ping() { ++pings; }
    // Takes an argument on purpose: a default action supplies none, so choosing this slot must
    // fail.
    void setValue(int) { }
Q_SIGNALS:
    void clicked();
};

class ShapeList : public TerrainAddition {
protected:
    // The base class has already created the application, so the list and the panel, which are
    // widgets, can be built here.
    ShapeList()
        : panelOwner(std::make_unique<shp::SHPWidget>(&list))
        , panel(*panelOwner)
    {
        make().setShapeWidget(&panel);
    }
    ~ShapeList() override
    {
        // A test may have destroyed the widget already. Otherwise it must let go of the panel
        // here: panel and list are members of this class and go before the base destructor ends
        // the widget.
        if (widget)
            widget->setShapeWidget(nullptr);
        // The handler ends with its registration, as when the protocol
        // lets its handlers go.
        if (voskletNet::ShapeTocHandler::hasInstance())
            voskletNet::ShapeTocHandler::sharedInstance().reset();
    }
    // Declared before the panel, which is built with its address and therefore has to go first.
    RecordingListView list;
    // One shape widget exists at a time: a test that makes its own lets
    // this one go first.
    std::unique_ptr<shp::SHPWidget> panelOwner;
    // Valid only while panelOwner holds its object; a test that resets the owner must not use it
    // afterwards.
    shp::SHPWidget& panel;
};

TEST_F(ShapeList, DefaultItemActionRunsTheFirstDefaultMember)
{
    ActionTarget target;
    QSignalSpy clicked(&target, &ActionTarget::clicked);
    shp::SHPListItem item;
    auto entry = [&](const char* member, bool isDefault, QObject* receiver) {
        ContextMenuEntry e;
        e.receiver = receiver;
        // Written as Qt's macros produce it: SLOT() puts a "1" before the signature and SIGNAL() a
        // "2".
        e.member = member;
        e.isDefault = isDefault;
        return e;
    };
    struct Case {
        std::vector<ContextMenuEntry> actions;
        int clicks, pings, flights;
        std::vector<const char*> lines; // expected in the log
    };
    const std::string method = "default item action: method ";
    // The first default entry decides alone. A missing digit is logged, yet the signal is still
    // emitted. Spaces are normalised, so "1 ping ( )" runs and the second default is not reached.
    // A slot that wants an argument fails with two log lines. With no default entry, or no entry
    // at all, the view flies to the item. In the last row the first default has no receiver:
    // nothing runs, neither the second entry nor a flight.
    const Case cases[] = {
        { { entry("1ping()", false, &target), entry("2clicked()", true, &target) }, 1, 0, 0, {} },
        { { entry("clicked()", true, &target) }, 1, 0, 0, { "clicked() must be SLOT or SIGNAL" } },
        { { entry("1setValue( int )", true, &target) }, 0, 0, 0,
            { "setValue(int) has wrong signature", "metacall of method setValue(int) failed" } },
        { { entry("1 ping ( )", true, &target), entry("2clicked()", true, &target) }, 0, 1, 0, {} },
        { { entry("1ping()", false, &target) }, 0, 0, 1, {} },
        { {}, 0, 0, 1, {} },
        { { entry("1ping()", true, nullptr), entry("2clicked()", true, &target) }, 0, 0, 0, {} },
    };
    int run = 0;
    for (const Case& c : cases) {
        clicked.clear();
        target.pings = 0;
        widget->flights.clear();
        list.actions = c.actions;
        testsupport::CapturedLog log(10);
        // Sent through the list's signal and not by a direct call, so the connection made by
        // setShapeWidget() is tested as well.
        Q_EMIT list.execItemDefaultAction(&item);
        const std::string lines = log.take();
        EXPECT_EQ(clicked.count(), c.clicks) << run;
        EXPECT_EQ(target.pings, c.pings) << run;
        ASSERT_EQ(int(widget->flights.size()), c.flights) << run;
        if (c.flights) {
            EXPECT_EQ(widget->flights.front(), &item);
        }
        for (const char* line : c.lines)
            EXPECT_NE(lines.find(line), std::string::npos) << run << ": " << lines;
        // A case that expects no lines must not log any message about the method.
        if (c.lines.empty()) {
            EXPECT_EQ(lines.find(method), std::string::npos) << run << ": " << lines;
        }
        ++run;
    }

    // No item: nothing, not even a flight.
    list.actions = {};
    // Called directly with null. The action list is empty, which for a real item would mean a
    // flight.
    widget->execDefaultShapeFileItemAction(nullptr);
    EXPECT_TRUE(widget->flights.empty());
}

TEST_F(ShapeList, PanelFollowsTheBlendValueUntilItIsUnregistered)
{
    // The widget has to let the panel go before the next line destroys it.
    widget->setShapeWidget(nullptr);
    panelOwner.reset();
    struct Panel : shp::SHPWidget {
        std::vector<int> values;
        void textureBlendingChanged(int value) override { values.push_back(value); }
    } other;
    widget->setShapeWidget(&other);
    widget->setTextureBlending(40);
    // Exactly one entry: registering the panel did not by itself send it a value.
    EXPECT_EQ(other.values, std::vector<int> { 40 });
    // The old panel's list no longer reaches the widget.
    shp::SHPListItem item;
    // The list outlives its panel, so it can still emit; the connection to the widget must have
    // ended with the registration.
    Q_EMIT list.execItemDefaultAction(&item);
    EXPECT_TRUE(widget->flights.empty());

    // Needed before the local panel goes at the end of the test; the value 41 then shows that it
    // is no longer told.
    widget->setShapeWidget(nullptr);
    widget->setTextureBlending(41);
    EXPECT_EQ(other.values, std::vector<int> { 40 });
    EXPECT_EQ(widget->shapeWidget(), nullptr);
}

TEST_F(ShapeList, ServerTableOfContentsDeliversShapeDataOnTheGuiThread)
{
    // Declared before the protocol, which is built on it, so that it is destroyed after it.
    voskletNet::ClientConnectionData connection;
    AcceptingProtocol protocol(connection);
    voskletNet::ShapeTocHandler* handler = serverTocHandler(protocol);
    widget->initShapeToc();
    EXPECT_EQ(list.calls, std::vector<std::string> { "toc shapefile" });
    // Compares addresses: the list is given the handler's own table, not a copy.
    EXPECT_EQ(list.tocFile, &handler->tocFile());

    // All three are requested now, but 9 is answered only after the widget is gone.
    for (int id : { 7, 8, 9 })
        handler->requestShapeData(id, 1.0f);
    std::thread network([handler] {
        answerShape(handler, 7, "abc");
        answerShape(handler, 8, std::string("\0x", 2));
    });
    // Once joined, both answers have passed through the handler. The list is still empty because
    // this thread has not run its event loop yet.
    network.join();
    EXPECT_TRUE(list.data.empty()); // queued for the GUI thread
    // qWaitFor() processes events while it waits, and this is what delivers the queued records, in
    // the order in which they were answered.
    ASSERT_TRUE(QTest::qWaitFor([&] { return list.data.size() == 2; }, 5000));
    EXPECT_EQ(list.data[0], std::make_pair(7u, QByteArray("abc")));
    EXPECT_EQ(list.data[1], std::make_pair(8u, QByteArray("\0x", 2)));
    EXPECT_EQ(list.dataOnGuiThread, (std::vector<bool> { true, true }));

    // A widget that is gone gets nothing more.
    widget.reset();
    // Answered from the GUI thread this time; events are processed afterwards so that a queued
    // delivery would show up as well.
    answerShape(handler, 9, "z");
    QCoreApplication::processEvents();
    EXPECT_EQ(list.data.size(), 2u);
}

TEST_F(ShapeList, AViewGoingAwayWhileShapeDataArrivesIsNotReachedAfterwards)
{
    voskletNet::ClientConnectionData connection;
    AcceptingProtocol protocol(connection);
    voskletNet::ShapeTocHandler* handler = serverTocHandler(protocol);
    widget->initShapeToc();

    // The network thread keeps answering while the GUI thread lets the
    // view go; a delivery in progress finishes before the view's parts do.
    std::atomic<bool> stop { false };
    // Shows the GUI thread how far the other has come, so the test waits for progress and not for
    // a fixed time.
    std::atomic<int> answers { 0 };
    std::thread network([&] {
        while (!stop.load()) {
            handler->requestShapeData(7, 1.0f);
            answerShape(handler, 7, "abc");
            ++answers;
        }
    });
    // Makes sure that answers are flowing when the view is destroyed, and lets events run so that
    // deliveries really take place.
    ASSERT_TRUE(QTest::qWaitFor([&] { return answers.load() > 20; }, 5000));
    widget.reset();
    const int atReset = answers.load();
    // Twenty more answers without a view show that the network thread was neither blocked nor
    // ended by the reset.
    ASSERT_TRUE(QTest::qWaitFor([&] { return answers.load() > atReset + 20; }, 5000));
    // After the join no new answer can come in, so processing the events empties the queue and the
    // count taken next is final.
    stop = true;
    network.join();
    QCoreApplication::processEvents();
    // Whatever was queued before the view went may still arrive; nothing
    // queued after it did.
    const std::size_t received = list.data.size();
    // One more full round of request and answer, begun when the view is long gone; the count must
    // stay as it was.
    handler->requestShapeData(7, 1.0f);
    answerShape(handler, 7, "abc");
    QCoreApplication::processEvents();
    EXPECT_EQ(list.data.size(), received);
}

TEST_F(ShapeList, LocalTableOfContentsWithoutServerOrWhenSwitchedOff)
{
    widget->initShapeToc(); // no SHAPEFILE_TOC: nothing
    EXPECT_TRUE(list.calls.empty());

    // A table that is not there: its records are not read either (the
    // tree may hold another table's entries, which they do not belong to).
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string base = dir.filePath("toc").toStdString();
    // The setting holds a name without extension; .toc, .idx and .dat are appended to it.
    ini.set("SHAPEFILE_TOC", base);
    widget->initShapeToc();
    EXPECT_TRUE(list.calls.empty());

    // The table's existence alone decides. The content does not matter to the recording list, and
    // the .idx and .dat files are not even created.
    std::ofstream(base + ".toc") << "table";
    widget->initShapeToc();
    // The table must be opened first, since the records belong to the entries it puts into the
    // tree.
    EXPECT_EQ(list.calls, (std::vector<std::string> { "open " + base + ".toc", "load " + base + ".idx " + base + ".dat" }));

    list.calls.clear();
    // Creates the server's handler, so that only the setting below makes the widget use the local
    // files.
    voskletNet::ShapeTocHandler::instance();
    ini.set("AVAILABILITY/TOC_SHAPEFILE", "0");
    ini.set("SHAPEFILE_TOC_TIMER", "2");
    // The table is opened as before, but with these settings the records are asked for through
    // requestMissingShapes() and not loaded at once.
    widget->initShapeToc();
    EXPECT_EQ(
        list.calls, (std::vector<std::string> { "open " + base + ".toc", "request " + base + ".idx " + base + ".dat" }));
}

} // namespace

#include "TerrainAdditionTest.moc"
