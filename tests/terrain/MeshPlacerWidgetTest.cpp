// The model placer beside the engine widget over the relief, driven as a
// user drives it: the mouse over the view reports the terrain point, "+
// Modell" loads a model file there (the file dialog and the message box are
// answered by the tests), the move tool takes the mouse, "- Modell" takes
// the model away again. Pictures of the view with and without the model go
// to the test pictures.
#include "terrain/widget/MeshPlacerWidget.h"
#include "engine/geo/Datum.h"
#include "engine/mesh/PlaceableMesh.h"
#include "engine/mesh/SimpleMesh.h"
#include "engine/render/PlaceableMeshRenderStage.h"
#include "terrain/base/DialogHooks.h"
#include "terrain/base/FileDialogHook.h"
#include "terrain/widget/ItemManagerWidget.h"
#include "terrain/widget/tools/PlaceableMeshTool.h"
#include "terrain/widget/tools/ToolButton.h"
#include "terrain/base/tools/ToolRegistry.h"
#include "tests/terrain/WidgetPictureSupport.h"
#include "terrain/widget/ViewTools.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QByteArray>
#include <QDialog>
#include <QFileInfo>
#include <QListWidget>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <stdexcept>

namespace {

class MeshPlacerScene : public testing::Test, protected widgetpicture::EngineWidgetScene {
protected:
    ~MeshPlacerScene() override
    {
        placer.reset();
        setFileDialogHook({});
        dialogHooks().runDialog = savedRunDialog;
    }

    void build()
    {
        // The scene offers placing models: the view draws them.
        ini.set("AVAILABILITY/PLACEABLE_MESHES", "1");
        ASSERT_NO_FATAL_FAILURE(startWidget(320, 240));
        addController(new widgetpicture::StillMode);
        ASSERT_NO_FATAL_FAILURE(showRelief());
        settledFrame();
        placer = std::make_unique<MeshPlacerWidget>();
        placer->connectToView(widget.get());
        placer->resize(260, 220);
        placer->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(placer.get()));

        savedRunDialog = dialogHooks().runDialog;
        dialogHooks().runDialog = [this](QDialog& dialog) {
            auto* box = qobject_cast<QMessageBox*>(&dialog);
            messages.push_back(box ? box->windowTitle() + " " + box->text() : dialog.windowTitle());
            details.push_back(box ? box->informativeText() : QString());
            return int(QMessageBox::Ok);
        };
        setFileDialogHook([this](FileDialogKind kind, QWidget*, const QString& caption, const QString& filter) {
            dialogs.push_back(caption + " | " + filter);
            EXPECT_EQ(kind, FileDialogKind::Open);
            return answer;
        });
        // A 2 x 2 x 1 km block, some twenty pixels across from 9 km.
        modelFile = QString::fromStdString(dataDir.filePath("block.obj").toStdString());
        std::ofstream out(modelFile.toStdString());
        for (int i = 0; i < 8; ++i)
            out << "v " << ((i & 1) ? 1000 : -1000) << ' ' << ((i & 2) ? 1000 : -1000) << ' ' << ((i & 4) ? 1000 : 0)
                << '\n';
        out << "f 1 3 4 2\nf 5 6 8 7\nf 1 2 6 5\nf 3 7 8 4\nf 1 5 7 3\nf 2 4 8 6\n";
    }

    // Qt's position (origin top left).
    void mouse(QEvent::Type type, Qt::MouseButton button, QPoint at, Qt::MouseButtons held)
    {
        QMouseEvent event(type, at, widget->mapToGlobal(at), button, held, Qt::NoModifier);
        QApplication::sendEvent(widget.get(), &event);
    }
    QPushButton* button(const char* text)
    {
        for (QPushButton* b : placer->findChildren<QPushButton*>())
            if (b->text() == QString::fromUtf8(text))
                return b;
        ADD_FAILURE() << "no button " << text;
        return nullptr;
    }
    void click(const char* text)
    {
        QPushButton* b = button(text);
        ASSERT_NE(b, nullptr);
        ASSERT_TRUE(b->isEnabled()) << text;
        QTest::mouseClick(b, Qt::LeftButton);
    }
    // The terrain point under a Qt position, as latitude, longitude and height.
    bool terrainAt(QPoint at, GeodCoordd& position, double& height)
    {
        bool hit = false;
        const Vector3f p = widget->pickPoint(at.x(), widget->height() - at.y(), hit);
        double lat = 0, lon = 0;
        if (!hit || !Datum::defaultDatum().cartesianToGeodetic(Vector3d(p.x, p.y, p.z), lat, lon, height))
            return false;
        position = GeodCoordd(lat, lon);
        return true;
    }
    // The Qt position of a model's origin.
    QPoint onScreen(const PlaceableMesh& model)
    {
        const Vector3f w = widget->projectPoint(Vector3f(model.cartesianPosition()));
        return QPoint(int(std::lround(w.x)), widget->height() - int(std::lround(w.y)));
    }
    static bool staged(const std::shared_ptr<PlaceableMesh>& model)
    {
        return PlaceableMeshRenderStage::instance().meshes().count(model) != 0;
    }

    std::unique_ptr<MeshPlacerWidget> placer;
    std::function<int(QDialog&)> savedRunDialog;
    QString answer;
    QString modelFile;
    std::vector<QString> dialogs;
    std::vector<QString> messages;
    std::vector<QString> details; // the boxes' informative texts
};

// Share of the pixels within reach of a point that differ clearly between
// two pictures.
double changedAround(const QImage& a, const QImage& b, QPoint at, int reach)
{
    int changed = 0, all = 0;
    for (int y = at.y() - reach; y <= at.y() + reach; ++y)
        for (int x = at.x() - reach; x <= at.x() + reach; ++x) {
            if (!a.rect().contains(x, y))
                continue;
            ++all;
            changed += std::abs(qGray(a.pixel(x, y)) - qGray(b.pixel(x, y))) > 24 ? 1 : 0;
        }
    return all ? double(changed) / all : 0.0;
}

TEST_F(MeshPlacerScene, AddMoveAndRemoveAModelWithTheMouse)
{
    ASSERT_NO_FATAL_FAILURE(build());
    ItemManagerWidget<PlaceableMesh>& models = *placer->itemManager();
    tools::ToolRegistry& registry = tools::ToolRegistry::instance();

    // Before the view reports a point the cursor is at 0, 0, height 0.
    EXPECT_EQ(placer->cursorPosition(), GeodCoordd(0.0, 0.0));
    EXPECT_EQ(placer->cursorHeight(), 0.0);

    const QPoint spot(160, 170);
    GeodCoordd ground;
    double groundHeight = 0;
    ASSERT_TRUE(terrainAt(spot, ground, groundHeight));
    mouse(QEvent::MouseMove, Qt::NoButton, spot, Qt::NoButton);
    EXPECT_NEAR(placer->cursorPosition().lat, ground.lat, 1e-6);
    EXPECT_NEAR(placer->cursorPosition().lon, ground.lon, 1e-6);
    EXPECT_NEAR(placer->cursorHeight(), groundHeight, 0.5);
    const QImage before = settledFrame();
    testsupport::savePicture(before, "MeshPlacer_before");

    // "+ Modell": listed, selected, staged, at the cursor point, and the
    // move tool has the mouse.
    QSignalSpy redraws(placer.get(), &MeshPlacerWidget::needsUpdate);
    answer = modelFile;
    click("+ Modell");
    ASSERT_EQ(dialogs.size(), 1u);
    // Every format the readers take is offered: the usual ones first (PLY,
    // STL and glTF among them), then all, then any file.
    EXPECT_TRUE(dialogs[0].startsWith("Modell auswählen | Modelle (*.mesh *.3ds *.flt *.obj *.ply *.stl *.gltf *.glb "
                                      "*.dae);;Alle lesbaren Formate ("))
        << dialogs[0].toStdString();
    EXPECT_TRUE(dialogs[0].contains(" *.png")) << "billboards, which the placer reads too";
    EXPECT_TRUE(dialogs[0].endsWith(";;Alle Dateien (*.*)")) << dialogs[0].toStdString();
    EXPECT_TRUE(messages.empty());
    ASSERT_EQ(models.list()->count(), 1);
    EXPECT_EQ(models.list()->item(0)->text(), modelFile);
    ASSERT_TRUE(models.hasSelection());
    const std::shared_ptr<PlaceableMesh> model = models.selectedItem();
    EXPECT_EQ(models.getId(model), 0);
    EXPECT_TRUE(staged(model));
    EXPECT_EQ(model->getPosition(), placer->cursorPosition());
    EXPECT_EQ(model->getHeight(), placer->cursorHeight());
    EXPECT_EQ(model->coordinateMode(), 1);
    EXPECT_GE(redraws.count(), 1);
    ASSERT_NE(placer->moveTool(), nullptr);
    EXPECT_EQ(registry.activeTool, placer->moveTool());
    EXPECT_EQ(widget->tools().activeTool(), placer->moveTool());
    EXPECT_TRUE(button("Bewegen")->isChecked());
    EXPECT_FALSE(button("Rotieren")->isChecked());
    EXPECT_EQ(placer->moveTool()->mesh(), model);
    EXPECT_EQ(placer->scaleTool()->mesh(), model);

    const QImage placed = settledFrame();
    testsupport::savePicture(placed, "MeshPlacer_placed");
    const QPoint where = onScreen(*model);
    testsupport::savePicture(placed.copy(where.x() - 40, where.y() - 40, 80, 80).scaled(320, 320), "MeshPlacer_zoom");
    EXPECT_GT(changedAround(before, placed, where, 3), 0.5) << "the model is drawn at the cursor point";

    // The move tool: the model follows the terrain under the mouse without
    // a button; a left release ends the tool.
    const QPoint elsewhere(110, 190);
    GeodCoordd second;
    double secondHeight = 0;
    ASSERT_TRUE(terrainAt(elsewhere, second, secondHeight));
    mouse(QEvent::MouseMove, Qt::NoButton, elsewhere, Qt::NoButton);
    EXPECT_NEAR(model->getPosition().lat, second.lat, 1e-6);
    EXPECT_NEAR(model->getPosition().lon, second.lon, 1e-6);
    EXPECT_NEAR(model->getHeight(), secondHeight, 0.5);
    mouse(QEvent::MouseButtonPress, Qt::LeftButton, elsewhere, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, Qt::LeftButton, elsewhere, Qt::NoButton);
    EXPECT_EQ(registry.activeTool, nullptr);
    EXPECT_FALSE(button("Bewegen")->isChecked());
    const QImage moved = settledFrame();
    testsupport::savePicture(moved, "MeshPlacer_moved");
    EXPECT_GT(changedAround(before, moved, onScreen(*model), 3), 0.5) << "drawn where it went";

    // The tool buttons toggle their tools.
    click("Rotieren");
    EXPECT_EQ(registry.activeTool, placer->rotateTool());
    EXPECT_TRUE(button("Rotieren")->isChecked());
    click("Rotieren");
    EXPECT_EQ(registry.activeTool, nullptr);

    // "Hinfliegen" asks for a flight to the model (the view stays here for
    // the pictures below).
    QObject::disconnect(placer.get(), &MeshPlacerWidget::flyToRequested, widget.get(), nullptr);
    std::vector<GeodCoordd> flights;
    QObject::connect(placer.get(), &MeshPlacerWidget::flyToRequested, [&](GeodCoordd p) { flights.push_back(p); });
    click("Hinfliegen");
    ASSERT_EQ(flights.size(), 1u);
    EXPECT_EQ(flights[0], model->getPosition());

    // "- Modell": out of the list, the map and the stage, one redraw.
    click("Bewegen");
    EXPECT_EQ(registry.activeTool, placer->moveTool());
    redraws.clear();
    click("- Modell");
    EXPECT_EQ(models.list()->count(), 0);
    EXPECT_THROW(models.getItem(0), std::runtime_error);
    EXPECT_FALSE(staged(model));
    EXPECT_EQ(redraws.count(), 1);
    EXPECT_EQ(registry.activeTool, nullptr) << "deselecting ends the move tool";
    EXPECT_EQ(placer->moveTool()->mesh(), nullptr);
    EXPECT_FALSE(button("- Modell")->isEnabled());
    const QImage removed = settledFrame();
    testsupport::savePicture(removed, "MeshPlacer_removed");
    EXPECT_LT(changedAround(before, removed, onScreen(*model), 3), 0.2) << "nothing is drawn there any more";

    // With nothing selected "- Modell" and "Hinfliegen" do nothing.
    placer->removeModel();
    placer->flyToSelected();
    EXPECT_EQ(flights.size(), 1u);
}

// A house of 10 x 9 x 8 m as glTF writes it (Y-up): its box runs from
// (-5, 0, -4) to (5, 9, 4), the geometry in a data URI of the file itself.
void writeGltfHouse(const std::string& path)
{
    const float corners[8][3] = { { -5, 0, -4 }, { 5, 0, -4 }, { 5, 9, -4 }, { -5, 9, -4 }, { -5, 0, 4 }, { 5, 0, 4 },
        { 5, 9, 4 }, { -5, 9, 4 } };
    const std::uint16_t triangles[36] = { 0, 2, 1, 0, 3, 2, 4, 5, 6, 4, 6, 7, 0, 1, 5, 0, 5, 4, 1, 2, 6, 1, 6, 5, 2, 3,
        7, 2, 7, 6, 3, 0, 4, 3, 4, 7 };
    QByteArray bytes(reinterpret_cast<const char*>(corners), sizeof corners);
    bytes.append(reinterpret_cast<const char*>(triangles), sizeof triangles);
    std::ofstream(path) << R"({"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0]}],"nodes":[{"mesh":0}],)"
                        << R"("meshes":[{"primitives":[{"attributes":{"POSITION":0},"indices":1}]}],)"
                        << R"("buffers":[{"byteLength":)" << bytes.size()
                        << R"(,"uri":"data:application/octet-stream;base64,)" << bytes.toBase64().toStdString()
                        << R"("}],"bufferViews":[{"buffer":0,"byteOffset":0,"byteLength":96},)"
                        << R"({"buffer":0,"byteOffset":96,"byteLength":72}],)"
                        << R"("accessors":[{"bufferView":0,"componentType":5126,"count":8,"type":"VEC3",)"
                        << R"("min":[-5,0,-4],"max":[5,9,4]},{"bufferView":1,"componentType":5123,"count":36,)"
                        << R"("type":"SCALAR"}]})";
}

// The glTF house through "+ Modell": read, and turned so that its 9 m
// stand up (glTF's y becomes the local up), 10 m east and 8 m north; drawn
// at the cursor point (made a hundred times larger to be seen from here).
TEST_F(MeshPlacerScene, AGltfHouseIsPlacedStandingUpright)
{
    ASSERT_NO_FATAL_FAILURE(build());
    const QPoint spot(160, 170);
    mouse(QEvent::MouseMove, Qt::NoButton, spot, Qt::NoButton);
    const QImage before = settledFrame();
    const QString house = dataDir.filePath("house.gltf");
    writeGltfHouse(house.toStdString());
    answer = house;
    click("+ Modell");
    ASSERT_TRUE(messages.empty()) << messages.front().toStdString() << " " << details.front().toStdString();
    ItemManagerWidget<PlaceableMesh>& models = *placer->itemManager();
    ASSERT_EQ(models.list()->count(), 1);
    const std::shared_ptr<PlaceableMesh> model = models.selectedItem();
    ASSERT_TRUE(model && model->mesh());
    // The file's box as read, centred on itself.
    const Vector3f low = model->mesh()->boundingBoxMin(), high = model->mesh()->boundingBoxMax();
    EXPECT_NEAR(high.x - low.x, 10.0f, 1e-3f);
    EXPECT_NEAR(high.y - low.y, 9.0f, 1e-3f);
    EXPECT_NEAR(high.z - low.z, 8.0f, 1e-3f);
    // Placed: the box's extents along east, north and up.
    const Matrix4f axes = model->getCoordinateSystemMatrix();
    Vector3f placedLow(1e9f, 1e9f, 1e9f), placedHigh(-1e9f, -1e9f, -1e9f);
    for (int i = 0; i < 8; ++i) {
        const Vector3f c((i & 1) ? high.x : low.x, (i & 2) ? high.y : low.y, (i & 4) ? high.z : low.z);
        const Vector3f p = axes.transformPoint(c);
        for (int a = 0; a < 3; ++a) {
            placedLow[a] = std::min(placedLow[a], p[a]);
            placedHigh[a] = std::max(placedHigh[a], p[a]);
        }
    }
    EXPECT_NEAR(placedHigh.z - placedLow.z, 9.0f, 1e-3f) << "the house's height stands up";
    EXPECT_NEAR(placedHigh.x - placedLow.x, 10.0f, 1e-3f);
    EXPECT_NEAR(placedHigh.y - placedLow.y, 8.0f, 1e-3f);

    model->setScale(100.0f, 100.0f, 100.0f);
    const QImage placed = settledFrame();
    testsupport::savePicture(placed, "MeshPlacer_gltf_house");
    const QPoint where = onScreen(*model);
    testsupport::savePicture(placed.copy(where.x() - 40, where.y() - 40, 80, 80).scaled(320, 320), "MeshPlacer_gltf_zoom");
    EXPECT_GT(changedAround(before, placed, where, 3), 0.5) << "the house is drawn at the cursor point";
}

TEST_F(MeshPlacerScene, CancelledAndUnreadableFilesAddNothing)
{
    ASSERT_NO_FATAL_FAILURE(build());
    ItemManagerWidget<PlaceableMesh>& models = *placer->itemManager();
    const std::size_t stagedBefore = PlaceableMeshRenderStage::instance().meshes().size();

    answer.clear();
    click("+ Modell");
    EXPECT_EQ(dialogs.size(), 1u);
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(models.list()->count(), 0);

    const std::string junk = dataDir.filePath("junk.obj").toStdString();
    std::ofstream(junk) << "this is no model\n";
    for (const QString& file : { QString::fromStdString(junk), dataDir.filePath("missing.obj") }) {
        messages.clear();
        answer = file;
        click("+ Modell");
        ASSERT_EQ(messages.size(), 1u) << file.toStdString();
        EXPECT_EQ(messages[0], "Meldung: Das Modell konnte nicht geöffnet werden.");
        // The details name the file.
        ASSERT_FALSE(details.empty());
        EXPECT_TRUE(details.back().contains(QFileInfo(file).fileName())) << details.back().toStdString();
        EXPECT_EQ(models.list()->count(), 0);
        EXPECT_TRUE(models.allItems().empty());
        EXPECT_EQ(PlaceableMeshRenderStage::instance().meshes().size(), stagedBefore);
        EXPECT_EQ(tools::ToolRegistry::instance().activeTool, nullptr);
    }

    // A failure after the model was listed takes it out of everything again.
    messages.clear();
    answer = modelFile;
    bool failed = false;
    auto failOnce = models.onOrderChanged.connect([&] {
        if (!failed) {
            failed = true;
            throw std::runtime_error("listing failed");
        }
    });
    click("+ Modell");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(models.list()->count(), 0);
    EXPECT_TRUE(models.allItems().empty());
    EXPECT_EQ(PlaceableMeshRenderStage::instance().meshes().size(), stagedBefore);
    failOnce.disconnect();

    // The next one goes in as usual, under a fresh identifier.
    messages.clear();
    click("+ Modell");
    EXPECT_TRUE(messages.empty());
    ASSERT_EQ(models.list()->count(), 1);
    const std::shared_ptr<PlaceableMesh> model
        = models.getItem(AbstractItemManagerWidget::itemId(models.list()->item(0)));
    EXPECT_TRUE(staged(model));

    // The view's closing signal empties the placer without a redraw.
    QSignalSpy redraws(placer.get(), &MeshPlacerWidget::needsUpdate);
    widget->notifyImpendingClose();
    EXPECT_EQ(models.list()->count(), 0);
    EXPECT_TRUE(models.allItems().empty());
    EXPECT_FALSE(staged(model));
    EXPECT_EQ(redraws.count(), 0);
}

TEST_F(MeshPlacerScene, ThePlacerTakesItsToolsAndModelsWithIt)
{
    ASSERT_NO_FATAL_FAILURE(build());
    tools::ToolRegistry& registry = tools::ToolRegistry::instance();
    const int toolsBefore = registry.count();
    answer = modelFile;
    click("+ Modell");
    ASSERT_EQ(placer->itemManager()->list()->count(), 1);
    const std::shared_ptr<PlaceableMesh> model = placer->itemManager()->getItem(0);
    ASSERT_EQ(registry.activeTool, placer->moveTool());

    // Gone while its move tool is active: the tool ends first, the three
    // leave the registry, the model leaves the stage.
    placer.reset();
    EXPECT_EQ(registry.activeTool, nullptr);
    EXPECT_EQ(widget->tools().activeTool(), nullptr);
    EXPECT_EQ(registry.count(), toolsBefore - 3);
    EXPECT_EQ(registry.find("Modell bewegen"), nullptr);
    EXPECT_FALSE(staged(model));
}

TEST_F(MeshPlacerScene, ToolsTheViewDropsAreForgotten)
{
    ASSERT_NO_FATAL_FAILURE(build());
    tools::ToolRegistry& registry = tools::ToolRegistry::instance();
    // Another owner empties the registry (as the view does when it goes).
    registry.remove(placer->rotateTool());
    EXPECT_EQ(placer->rotateTool(), nullptr);
    EXPECT_NE(placer->moveTool(), nullptr);
    answer = modelFile;
    click("+ Modell");
    EXPECT_EQ(registry.activeTool, placer->moveTool());
    click("Rotieren");
    EXPECT_EQ(registry.activeTool, placer->moveTool()) << "a button whose tool went does nothing";
    placer.reset();
    EXPECT_EQ(registry.find("Modell bewegen"), nullptr);
    EXPECT_EQ(registry.find("Modell skalieren"), nullptr);
}

} // namespace
