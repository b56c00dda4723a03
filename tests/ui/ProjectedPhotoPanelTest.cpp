// The panel "Projezierte Luftbilder" driven with real clicks over an engine
// widget with its camera controller: three photographs added through
// addProjectedTexture, the list's buttons and groups with and without a
// selection, the display button, double clicks, the projection's level and
// opacity, the cone's distance and opacity, flights, removal and "Alle
// aus"; the camera taken over by a photograph, its sub-window and its
// labels as a table; photographs whose image vanished or is cut short; and
// the tab of the main window under its switch.
#include "engine/geo/Datum.h"
#include "engine/gl/Camera.h"
#include "engine/gl/ProjectedTextureOptions.h"
#include "engine/imagery/CameraModel.h"
#include "engine/imagery/Photograph.h"
#include "engine/imagery/ProjectedTexture.h"
#include "engine/imagery/ProjectedTextureImage.h"
#include "engine/imagery/ProjectedTextureRenderStage.h"
#include "engine/render/TextureBlendSettings.h"
#include "terrain/base/DialogHooks.h"
#include "terrain/imagery/ProjectedTextureWidget.h"
#include "terrain/navigation/ControlMode.h"
#include "terrain/navigation/EmptyControlMode.h"
#include "terrain/navigation/QtCamController.h"
#include "terrain/ui/MainWidget.h"
#include "terrain/ui/TabContainerWidget.h"
#include "terrain/widget/ItemManagerWidget.h"
#include "terrain/widget/ViewRoles.h"
#include "terrain/widget/TerrainEngineWidget.h"
#include "tests/GeoTiffWriter.h"

#include "UiTestSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QSplitter>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTemporaryDir>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

// Stands for the 3-D view in the main window: the requests the panel is
// wired to.
class ProjectedPhotoView : public QWidget, public ViewRequests {
    Q_OBJECT
public:
    int redraws = 0;
    // Keeps only the distance of a flight. flyToCoordinates is dropped, so a signal wired to it
    // would leave this list empty.
    std::vector<double> distances;
    void redraw() override { ++redraws; }
    void flyToCoordinates(const GeodCoordd&) override { }
    void flyTo(const GeodCoordd&, double, double distance) override { distances.push_back(distance); }
};

namespace projectedphotopanel {

// The coordinate system of the poses made in photograph(): easting, northing and height in metres.
const char* const kUtm32 = "+proj=utm +zone=32 +datum=WGS84 +units=m +no_defs";

// A navigation mode that leaves the camera alone.
class StillMode : public ControlMode {
public:
    std::string name() const override { return "NM_STILL"; }
    // Does nothing, so a change of the camera in these tests comes from the panel and not from
    // navigation.
    void updateCamera() override { }
};

// A photograph whose image needs a level above the level box's entries.
class HugePhoto : public ProjectedTexture {
public:
    // Looking straight down: right is +x, up is +y, and forward is -z.
    void getAxes(Vector3d& right, Vector3d& up, Vector3d& forward) const override
    {
        right = { 1, 0, 0 };
        up = { 0, 1, 0 };
        forward = { 0, 0, -1 };
    }
    std::string getName() const override { return "huge"; }
    void loadPreview() override { }
    void releasePreview() override { }
    bool hasPreview() const override { return false; }
    void getCurrentImageSize(int& width, int& height) const override { width = height = 0; }
    void getDisplayImageSize(int& width, int& height) const override
    {
        // Each level halves both sides, rounding down. At level 6 this gives 600000 >> 6 = 9375
        // and 300000 >> 6 = 4687.
        width = 600000 >> m_level;
        height = 300000 >> m_level;
    }
    void getImageSize(int& width, int& height) const override
    {
        width = 600000;
        height = 300000;
    }
    void render(const Camera&) override { }
    // Raises the level to at least 6 and leaves a higher one as it is. The level box ends at 5, so
    // no entry can match.
    void fitTextureLevel() override { m_level = std::max(m_level, 6); }
    // There are no pixels behind this photograph: loading does nothing, and the panel's level and
    // size texts can be tested without a file of that size.
    void loadTexture() override { }
};

struct Message {
    QString text;
    QString details;
};

// The three arguments of flyToRequested as the panel sent them, so tests can check each on its
// own.
struct Flight {
    GeodCoordd position;
    double height = 0.0, distance = 0.0;
};

// The panel works on a real engine widget whose camera controller runs StillMode. Its signals are
// recorded in flights and redraws instead of being passed to the view, so a flight does not move
// the camera. The options, the render stage and the preview settings are shared by the whole
// process; what tests change there has to be put back.
class ProjectedPhotoPanel : public testing::Test {
protected:
    void SetUp() override
    {
        uitest::freshConfiguration();
        ProjectedTextureOptions::instance().reset();
        ASSERT_TRUE(dir.isValid());
        // Message boxes are noted with both texts, and whatever dialog comes is answered with Ok
        // so that no test waits for a user.
        dialogHooks().runDialog = [this](QDialog& dialog) {
            if (auto* box = qobject_cast<QMessageBox*>(&dialog))
                messages.push_back({ box->text(), box->informativeText() });
            return int(QMessageBox::Ok);
        };
        view = std::make_unique<TerrainEngineWidget>(nullptr, "MainTerrainEngine");
        controller = std::make_unique<QtCamController>(view.get(), QStringLiteral("camcontroller"), view.get());
        view->setCamController(controller.get());
        controller->addMode(new StillMode);
        // The mode is looked up by the name StillMode gives, so it has to be added before. It is
        // also the mode the adopting test expects back.
        controller->setModeByName("NM_STILL", false, true);
        // A fixed starting camera, away from the photographs' positions, so that the adopting test
        // can tell a camera taken over from one given back.
        view->getCamera()->setLookAt(Vector3d(4.4e6, 7e5, 4.6e6), Vector3d(4.4e6, 7e5, 4.5e6), Vector3d(0, 0, 1));
        panel = std::make_unique<ProjectedTextureWidget>(view.get(), &ProjectedTextureRenderStage::instance());
        QObject::connect(panel.get(), &ProjectedTextureWidget::flyToRequested,
            [this](const GeodCoordd& position, double height, double distance) {
                flights.push_back({ position, height, distance });
            });
        QObject::connect(panel.get(), &ProjectedTextureWidget::needsUpdate, [this] { ++redraws; });
        panel->resize(460, 900);
        panel->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(panel.get()));
    }
    void TearDown() override
    {
        // Taken down against the order of creation: the panel was built on the view, and the
        // controller works on the view's camera. The dialog hook is cleared because it captures
        // this fixture.
        panel.reset();
        controller.reset();
        view.reset();
        dialogHooks().runDialog = nullptr;
        ProjectedTextureOptions::instance().reset();
        // Static settings that outlive the panel. One test sets the size to 512 and another to 32,
        // and the filtering is switched off once; without this the next test would start with
        // those values.
        ProjectedTextureImage::desiredTextureSize = 1024;
        ProjectedTextureImage::bilinearFiltering = true;
    }

    // A 64 x 48 photograph taken from 3000 m above the point, looking down.
    ProjectedTexture::ptr photograph(const std::string& name, double east, int bands = 3)
    {
        const std::string path = dir.filePath(QString::fromStdString(name)).toStdString();
        // No geotransform is written, since the place of a photograph comes from its pose. The
        // colours stay within a byte: 63 * 4 = 252 and 47 * 5 = 235.
        EXPECT_TRUE(geotiffwriter::write(path, 64, 48, bands, nullptr, 0,
            [](int x, int y) { return geotiffwriter::Pixel { std::uint8_t(x * 4), std::uint8_t(y * 5), 90, 255 }; }));
        auto pose = std::make_shared<photo::Photograph>();
        pose->name = name;
        pose->position = { east, 5205000, 3000 };
        pose->setOrientation(photo::Quaternion());
        pose->camera = photo::PinholeCamera::builtinParameters("UltraCam D", "");
        // The tests use getName() as the path of the image file, to delete or shorten it later.
        return ProjectedTexture::create(pose, path, kUtm32);
    }
    // The photographs are 1000 m apart and land in rows 0, 1 and 2 in this order; the tests rely
    // on these row numbers.
    void addThree()
    {
        a = photograph("a.tif", 600000);
        b = photograph("b.tif", 601000);
        c = photograph("c.tif", 602000);
        for (const auto& photo : { a, b, c })
            panel->addProjectedTexture(photo);
    }

    QListWidget* list() const { return panel->itemManager()->list(); }
    QListWidgetItem* entryOf(const ProjectedTexture::ptr& photo) const
    {
        // Goes by the manager's id and not by a row, so it finds the entry wherever it stands in
        // the list.
        return panel->itemManager()->itemById(panel->itemManager()->getId(photo));
    }
    void select(int row)
    {
        QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, list()->visualItemRect(list()->item(row)).center());
    }
    void doubleClick(int row)
    {
        // As the platform sends it: a click, the second press as the double
        // click, its release.
        const QPoint at = list()->visualItemRect(list()->item(row)).center();
        QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(list()->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseRelease(list()->viewport(), Qt::LeftButton, {}, at);
    }
    void click(QAbstractButton* button)
    {
        ASSERT_NE(button, nullptr);
        // A mouse click on a hidden or disabled button would do nothing, and a later check would
        // fail for no visible reason; here the button is named at once. The assertion ends this
        // helper, not the test.
        ASSERT_TRUE(button->isVisible() && button->isEnabled()) << button->text().toStdString();
        QTest::mouseClick(button, Qt::LeftButton);
    }
    void clickManager(const QString& text) { click(panel->managerButton(text)); }
    // A click on the slider's groove at the fraction of its length.
    static void clickGroove(QSlider* slider, double fraction)
    {
        // The style option is filled by hand because QSlider's own initStyleOption is protected.
        // The style needs range, position and value to say where groove and handle are drawn.
        QStyleOptionSlider option;
        option.initFrom(slider);
        option.orientation = slider->orientation();
        option.minimum = slider->minimum();
        option.maximum = slider->maximum();
        option.sliderPosition = slider->sliderPosition();
        option.sliderValue = slider->value();
        const QRect groove = slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, slider);
        const QRect handle = slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider);
        QPoint at(groove.left() + int(groove.width() * fraction), groove.center().y());
        // A press on the handle would start a drag instead of a page step, so the chosen point has
        // to lie beside it.
        ASSERT_FALSE(handle.contains(at));
        QTest::mouseClick(slider, Qt::LeftButton, {}, at);
    }
    // The weights are those of Qt 5's scale, where 75 is bold and 50 normal.
    static bool bold(QListWidgetItem* entry) { return entry->font().weight() == 75; }
    Camera& camera() { return *view->getCamera(); }
    // The order is left, right, top, bottom in fractions of the full view, with the origin at the
    // bottom left: the whole view is { 0, 1, 1, 0 }.
    std::vector<double> subFrustum()
    {
        double left, right, top, bottom;
        camera().getSubFrustum(left, right, top, bottom);
        return { left, right, top, bottom };
    }

    QTemporaryDir dir;
    std::unique_ptr<TerrainEngineWidget> view;
    std::unique_ptr<QtCamController> controller;
    std::unique_ptr<ProjectedTextureWidget> panel;
    std::vector<Message> messages;
    std::vector<Flight> flights;
    int redraws = 0;
    ProjectedTexture::ptr a, b, c;
};

TEST_F(ProjectedPhotoPanel, AnEmptyListOffersOnlyTheAddButtons)
{
    // Adding and "Alle aus" need no selection, so they are usable with an empty list, while
    // removal and flight are not.
    for (const char* text : { "+ Bild", "+ Liste", "Alle aus" }) {
        QPushButton* button = panel->managerButton(QString::fromUtf8(text));
        ASSERT_NE(button, nullptr) << text;
        EXPECT_TRUE(button->isVisible() && button->isEnabled()) << text;
    }
    for (const char* text : { "- Bild", "Hinfliegen" }) {
        QPushButton* button = panel->managerButton(QString::fromUtf8(text));
        ASSERT_NE(button, nullptr) << text;
        EXPECT_FALSE(button->isEnabled()) << text;
    }
    ASSERT_NE(panel->managerButton(QStringLiteral("+ Verzeichnis")), nullptr);
    // The list manager has a folder button, but this panel keeps it hidden.
    EXPECT_FALSE(panel->managerButton(QStringLiteral("+ Verzeichnis"))->isVisible());
    for (QWidget* control : std::vector<QWidget*> { panel->displayButton(), panel->projectedOpacitySlider(),
             panel->previousButton(), panel->nextButton(), panel->previewGroup(), panel->propertiesGroup(),
             panel->cameraGroup() })
        EXPECT_FALSE(control->isEnabled()) << control->metaObject()->className();
    EXPECT_EQ(panel->displayButton()->text(), "Anzeigen");
    EXPECT_TRUE(panel->nameEdit()->text().isEmpty());
    EXPECT_TRUE(panel->sizeEdit()->text().isEmpty());
    // Without the terrain's shader nothing would show: the panel says so.
    const bool shader = isGLSLSupported();
    for (bool on : { false, true }) {
        setGLSLSupported(on);
        panel->updateProjectedTextureInterface();
        EXPECT_EQ(panel->shaderNote()->isVisible(), !on);
    }
    setGLSLSupported(shader);
    EXPECT_EQ(panel->levelBox()->count(), 6);
    // The data is the level and the text the scale belonging to it: level 5 halves five times, 2
    // to the power of 5 = 32.
    EXPECT_EQ(panel->levelBox()->itemText(5), "1:32");
    EXPECT_EQ(panel->levelBox()->itemData(5).toInt(), 5);
    EXPECT_EQ(panel->textureSizeBox()->value(), 1024);
    EXPECT_TRUE(panel->filteringBox()->isChecked());

    // The preview settings are the process-wide ones.
    panel->textureSizeBox()->setValue(512);
    // The box was checked, so one click switches the filtering off.
    QTest::mouseClick(panel->filteringBox(), Qt::LeftButton);
    EXPECT_EQ(ProjectedTextureImage::desiredTextureSize, 512);
    EXPECT_FALSE(ProjectedTextureImage::bilinearFiltering);

    // Nothing to fly to, nothing to show.
    panel->flyTo(ProjectedTexture::ptr());
    panel->flyToSelected();
    panel->displayTexture();
    EXPECT_TRUE(flights.empty());
    EXPECT_FALSE(ProjectedTextureOptions::instance().current());
}

TEST_F(ProjectedPhotoPanel, ThePhotographsAreListedCheckedWithTheirCones)
{
    addThree();
    ASSERT_EQ(list()->count(), 3);
    const auto& staged = ProjectedTextureRenderStage::instance().textures();
    for (const auto& photo : { a, b, c }) {
        QListWidgetItem* entry = entryOf(photo);
        EXPECT_EQ(entry->text().toStdString(), photo->getName());
        EXPECT_EQ(entry->checkState(), Qt::Checked);
        // Exactly once on the render stage, which draws the cones; an entry in the list alone
        // would not be enough.
        EXPECT_EQ(std::count(staged.begin(), staged.end(), photo), 1);
    }
    // Added twice, listed once.
    panel->addProjectedTexture(a);
    // A photograph already listed is recognised, so neither the list nor the stage gets it twice.
    EXPECT_EQ(list()->count(), 3);
    EXPECT_EQ(std::count(staged.begin(), staged.end(), a), 1);

    select(1);
    EXPECT_EQ(panel->selectedTexture(), b);
    EXPECT_TRUE(panel->previewGroup()->isEnabled());
    EXPECT_TRUE(panel->propertiesGroup()->isEnabled());
    // A selection alone does not open the camera group; that takes the adopt button.
    EXPECT_FALSE(panel->cameraGroup()->isEnabled());
    EXPECT_TRUE(panel->displayButton()->isEnabled());
    EXPECT_TRUE(panel->managerButton(QStringLiteral("- Bild"))->isEnabled());
    // The colour of the cone marks the selection. It has to be taken back from b when c is
    // selected below.
    EXPECT_EQ(b->getConeColour(), ProjectedTexture::selectedConeColour);
    EXPECT_EQ(a->getConeColour(), ProjectedTexture::defaultConeColour);
    EXPECT_EQ(panel->originalSizeLabel()->text(), "Original: 64 x 48");
    // No preview is loaded yet, so there is no current size, while the original size is known
    // without one.
    EXPECT_EQ(panel->currentSizeLabel()->text(), "");
    EXPECT_EQ(panel->previewButton()->text(), "Laden");
    select(2);
    EXPECT_EQ(b->getConeColour(), ProjectedTexture::defaultConeColour);
    EXPECT_EQ(c->getConeColour(), ProjectedTexture::selectedConeColour);

    // The check mark is the cone's (the space bar toggles the current entry's).
    select(0);
    // The key acts on the current entry, which the selection above made row 0. The cones of the
    // other entries must not follow.
    QTest::keyClick(list(), Qt::Key_Space);
    EXPECT_EQ(list()->item(0)->checkState(), Qt::Unchecked);
    EXPECT_FALSE(a->isConeVisible());
    QTest::keyClick(list(), Qt::Key_Space);
    EXPECT_TRUE(a->isConeVisible());
    EXPECT_TRUE(b->isConeVisible());

    // "Alle aus": every cone off, the projection left alone.
    select(1);
    click(panel->displayButton());
    ASSERT_EQ(panel->displayedTexture(), b);
    clickManager(QStringLiteral("Alle aus"));
    for (const auto& photo : { a, b, c }) {
        EXPECT_FALSE(photo->isConeVisible());
        EXPECT_EQ(entryOf(photo)->checkState(), Qt::Unchecked);
    }
    // Cones and projection are separate: b loses its check mark and its cone but is still
    // projected.
    EXPECT_EQ(panel->displayedTexture(), b);
    EXPECT_TRUE(b->isDisplayed());
}

TEST_F(ProjectedPhotoPanel, TheDisplayButtonProjectsOnePhotographAtATime)
{
    addThree();
    select(0);
    EXPECT_EQ(panel->displayButton()->text(), "Anzeigen");
    click(panel->displayButton());
    EXPECT_EQ(panel->displayedTexture(), a);
    // Read at once: the slots hold it before the next frame.
    EXPECT_TRUE(a->isDisplayed());
    EXPECT_TRUE(ProjectedTextureOptions::instance().getTexture(0).used);
    EXPECT_EQ(panel->displayButton()->text(), "Ausblenden");
    EXPECT_TRUE(bold(entryOf(a)));
    EXPECT_EQ(panel->nameEdit()->text().toStdString(), a->getName());
    // 64 x 48 pixels of 3 bytes are 9216 bytes, 9 kiB.
    EXPECT_EQ(panel->sizeEdit()->text(), "64 x 48 (9 kiB)");
    EXPECT_FALSE(panel->previousButton()->isEnabled());
    EXPECT_TRUE(panel->nextButton()->isEnabled());
    EXPECT_EQ(panel->projectedOpacitySlider()->value(), 100);

    // A displayed, B selected.
    select(1);
    // The button's text refers to the selected photograph, not to whether anything is projected: a
    // is displayed, b is selected, so it offers to show b.
    EXPECT_EQ(panel->displayButton()->text(), "Anzeigen");
    click(panel->displayButton());
    EXPECT_EQ(panel->displayedTexture(), b);
    EXPECT_TRUE(b->isDisplayed());
    // The new projection replaces the old one, and the bold font moves with it from a to b.
    EXPECT_FALSE(a->isDisplayed());
    EXPECT_TRUE(bold(entryOf(b)));
    EXPECT_FALSE(bold(entryOf(a)));
    EXPECT_EQ(entryOf(a)->font().weight(), 50);
    EXPECT_EQ(panel->displayButton()->text(), "Ausblenden");

    // ">>" and "<<" step through the list from the displayed one.
    click(panel->nextButton());
    EXPECT_EQ(panel->displayedTexture(), c);
    EXPECT_FALSE(panel->nextButton()->isEnabled());
    // From c at the end two steps back, over b, lead to a. At either end the button is disabled
    // instead of wrapping around.
    click(panel->previousButton());
    click(panel->previousButton());
    EXPECT_EQ(panel->displayedTexture(), a);
    EXPECT_FALSE(panel->previousButton()->isEnabled());

    // The second press on the displayed, selected one clears the projection.
    select(0);
    EXPECT_EQ(panel->displayButton()->text(), "Ausblenden");
    click(panel->displayButton());
    EXPECT_FALSE(panel->displayedTexture());
    EXPECT_FALSE(ProjectedTextureOptions::instance().current());
    EXPECT_FALSE(ProjectedTextureOptions::instance().getTexture(0).used);
    EXPECT_EQ(panel->displayButton()->text(), "Anzeigen");
    EXPECT_FALSE(bold(entryOf(a)));
    EXPECT_TRUE(panel->nameEdit()->text().isEmpty());
    // Without a displayed photograph there is nothing to step from.
    EXPECT_FALSE(panel->nextButton()->isEnabled());
}

TEST_F(ProjectedPhotoPanel, DoubleClicksProjectOrFly)
{
    addThree();
    // The first double click on an entry projects it; a further one on the photograph already
    // displayed flies there and leaves the projection as it is.
    doubleClick(2);
    EXPECT_EQ(panel->displayedTexture(), c);
    EXPECT_TRUE(flights.empty());
    doubleClick(2);
    ASSERT_EQ(flights.size(), 1u);
    EXPECT_EQ(panel->displayedTexture(), c);
    EXPECT_EQ(flights[0].distance, 2.0 * c->getConeDistance());
    // Another entry than the displayed one: it is projected again rather than flown to, so the
    // number of flights stays 1.
    doubleClick(0);
    EXPECT_EQ(panel->displayedTexture(), a);
    EXPECT_EQ(flights.size(), 1u);
}

TEST_F(ProjectedPhotoPanel, FlyingGoesToTheCentreFromTwiceTheConeDistance)
{
    addThree();
    select(1);
    // The expected distance rests on this default: twice 1000 gives 2000.
    ASSERT_EQ(b->getConeDistance(), 1000.0f);
    clickManager(QStringLiteral("Hinfliegen"));
    ASSERT_EQ(flights.size(), 1u);
    EXPECT_EQ(flights[0].distance, 2000.0);
    double latitude = 0, longitude = 0, height = 0;
    // getPosition() is Earth-centred and cartesian, while the flight carries latitude, longitude
    // and height; the test makes the same conversion with the default datum.
    Datum::defaultDatum().cartesianToGeodetic(b->getPosition(), latitude, longitude, height);
    EXPECT_DOUBLE_EQ(flights[0].position.lat, latitude);
    EXPECT_DOUBLE_EQ(flights[0].position.lon, longitude);
    EXPECT_DOUBLE_EQ(flights[0].height, height);
    // Over the photograph's point of UTM 32 (about 46.98 N, 10.31 E), high up.
    EXPECT_NEAR(latitude, 46.98, 0.05);
    EXPECT_NEAR(longitude, 10.31, 0.05);
    EXPECT_GT(height, 2000.0);
}

TEST_F(ProjectedPhotoPanel, LevelOpacityAndDistance)
{
    addThree();
    auto huge = std::make_shared<HugePhoto>();
    panel->addProjectedTexture(huge);
    select(3);
    // Entry 2 stands for 1:4. It is chosen before displaying, so the level asked for is 2 and the
    // fitting has to raise it.
    panel->levelBox()->setCurrentIndex(2);
    click(panel->displayButton());
    // Fitted to level 6, which no entry carries: the box stays on 1:4.
    EXPECT_EQ(huge->getTextureLevel(), 6);
    EXPECT_EQ(panel->levelBox()->currentText(), "1:4");
    // The size at level 6. 9375 x 4687 x 3 bytes are 131821875 bytes, about 125.7 MiB, shown with
    // three digits as 126.
    EXPECT_EQ(panel->sizeEdit()->text(), "9375 x 4687 (126 MiB)");

    // A level chosen for the displayed photograph.
    select(0);
    click(panel->displayButton());
    // The box still stands on 1:4, so a is displayed at level 2. The level fitted for the huge
    // photograph did not carry over.
    EXPECT_EQ(a->getTextureLevel(), 2);
    panel->levelBox()->setCurrentIndex(1);
    EXPECT_EQ(a->getTextureLevel(), 1);
    // One halving of 64 x 48, and 32 x 24 x 3 = 2304 bytes are 2.25 kiB. The change applies at
    // once to the displayed photograph.
    EXPECT_EQ(panel->sizeEdit()->text(), "32 x 24 (2.25 kiB)");
    EXPECT_TRUE(a->isDisplayed());

    // The projection's opacity follows the handle, not a click on the groove.
    QSlider* opacity = panel->projectedOpacitySlider();
    // The click moves the handle by a page step without sliderMoved being sent, so the value falls
    // while the photograph keeps its opacity.
    clickGroove(opacity, 0.05);
    EXPECT_LT(opacity->value(), 100);
    EXPECT_EQ(a->getOpacity(), 1.0f);
    opacity->setValue(40);
    // setValue alone does not send sliderMoved while the handle is not held down, so the signal of
    // a drag is emitted by hand. 40 percent become 0.4 in the photograph and in the slot.
    Q_EMIT opacity->sliderMoved(40);
    EXPECT_FLOAT_EQ(a->getOpacity(), 0.4f);
    EXPECT_FLOAT_EQ(ProjectedTextureOptions::instance().getTexture(0).opacity, 0.4f);

    // The cone's opacity as stored, truncated; looking does not change it.
    b->setConeOpacity(0.29f);
    select(1);
    // 0.29f lies slightly below 0.29, so a hundred times it is cut to 28 and not rounded to 29.
    // Writing the slider's value back on selection would turn 0.29 into 0.28, which the next check
    // rules out.
    EXPECT_EQ(panel->coneOpacitySlider()->value(), 28);
    EXPECT_EQ(b->getConeOpacity(), 0.29f);
    EXPECT_EQ(panel->distanceBox()->value(), 1000.0);
    EXPECT_EQ(panel->distanceSlider()->value(), 1000);
    panel->coneOpacitySlider()->setFocus();
    QTest::keyClick(panel->coneOpacitySlider(), Qt::Key_PageUp);
    // One page step of 25 up from 28. A key press on this slider does change the photograph,
    // unlike the click on the projection's groove.
    EXPECT_EQ(panel->coneOpacitySlider()->value(), 53);
    EXPECT_FLOAT_EQ(b->getConeOpacity(), 0.53f);

    // The distance: typed into the box, or the handle dragged; a click on
    // the groove leaves the photograph.
    panel->distanceBox()->setValue(1234.5);
    EXPECT_EQ(b->getConeDistance(), 1234.5f);
    // The slider holds whole numbers and shows 1234, while the photograph keeps the 1234.5 of the
    // box. The slider's rounded value must not come back to it.
    EXPECT_EQ(panel->distanceSlider()->value(), 1234);
    clickGroove(panel->distanceSlider(), 0.95);
    EXPECT_NE(panel->distanceSlider()->value(), 1234);
    EXPECT_EQ(b->getConeDistance(), 1234.5f);
    // The signal of a drag, again emitted by hand: it has to reach both the box and the
    // photograph.
    Q_EMIT panel->distanceSlider()->sliderMoved(3000);
    EXPECT_EQ(panel->distanceBox()->value(), 3000.0);
    EXPECT_EQ(b->getConeDistance(), 3000.0f);
    // The changes went to the selected b; a keeps the default distance.
    EXPECT_EQ(a->getConeDistance(), 1000.0f);
}

TEST_F(ProjectedPhotoPanel, RemovingTheDisplayedPhotographClearsTheProjection)
{
    addThree();
    select(1);
    click(panel->displayButton());
    ASSERT_TRUE(b->isDisplayed());
    const int before = redraws;
    clickManager(QStringLiteral("- Bild"));
    // Only more than before is asked for, as clearing the projection and removing the entry may
    // each request a redraw.
    EXPECT_GT(redraws, before);
    EXPECT_EQ(list()->count(), 2);
    EXPECT_FALSE(panel->displayedTexture());
    EXPECT_FALSE(ProjectedTextureOptions::instance().current());
    EXPECT_FALSE(ProjectedTextureOptions::instance().getTexture(0).used);
    // A reference to the stage's own list: the check for empty at the end of the test sees the
    // removals made in between.
    const auto& staged = ProjectedTextureRenderStage::instance().textures();
    EXPECT_EQ(std::count(staged.begin(), staged.end(), b), 0);
    EXPECT_TRUE(panel->nameEdit()->text().isEmpty());
    // The manager has given up the photograph's id as well; -1 means not found.
    EXPECT_EQ(panel->itemManager()->findId(b), -1);
    // The list's next current entry is the selected one now.
    EXPECT_TRUE(panel->selectedTexture() == a || panel->selectedTexture() == c);

    // The last ones go: the groups are off again.
    while (list()->count() > 0) {
        // Each removal moves the rest up, so row 0 is the next one until the list is empty.
        select(0);
        clickManager(QStringLiteral("- Bild"));
    }
    EXPECT_FALSE(panel->selectedTexture());
    EXPECT_FALSE(panel->propertiesGroup()->isEnabled());
    EXPECT_FALSE(panel->previewGroup()->isEnabled());
    EXPECT_TRUE(staged.empty());
}

TEST_F(ProjectedPhotoPanel, PreviewsLoadAndGo)
{
    addThree();
    // The preview's size as set in the panel (its longest side).
    panel->textureSizeBox()->setValue(32);
    select(0);
    click(panel->previewButton());
    EXPECT_TRUE(a->hasPreview());
    EXPECT_EQ(panel->previewButton()->text(), "Freigeben");
    EXPECT_EQ(panel->originalSizeLabel()->text(), "Original: 64 x 48");
    EXPECT_EQ(panel->currentSizeLabel()->text(), "Current: 32 x 24");
    // The same button releases a loaded preview; its text tells which of the two it will do.
    click(panel->previewButton());
    EXPECT_FALSE(a->hasPreview());
    EXPECT_EQ(panel->previewButton()->text(), "Laden");
    EXPECT_EQ(panel->currentSizeLabel()->text(), "");
    EXPECT_TRUE(messages.empty());
}

TEST_F(ProjectedPhotoPanel, UnreadableImagesAreNamedAndChangeNothing)
{
    addThree();
    select(0);
    // a is projected first and has to survive each of the failures below.
    click(panel->displayButton());
    ASSERT_TRUE(a->isDisplayed());

    namespace fs = std::filesystem;
    // B's image is gone, C's cut short after their photographs were made.
    fs::remove(b->getName());
    // The first third stays, so the file still exists but its pixels are not complete. It fails in
    // another way than the deleted one.
    fs::resize_file(c->getName(), fs::file_size(c->getName()) / 3);
    for (int row : { 1, 2 }) {
        const ProjectedTexture::ptr photo = row == 1 ? b : c;
        const std::string file = fs::path(photo->getName()).filename().string();
        SCOPED_TRACE(file);
        // Cleared before each attempt, so that every failure has to give exactly one message of
        // its own.
        messages.clear();
        select(row);
        click(panel->displayButton());
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].text, "Das Luftbild konnte nicht angezeigt werden.");
        EXPECT_NE(messages[0].details.toStdString().find(file), std::string::npos) << messages[0].details.toStdString();
        // A failed photograph must not take the slot: projection, bold font and name stay with a,
        // although another entry is selected.
        EXPECT_EQ(panel->displayedTexture(), a);
        EXPECT_TRUE(a->isDisplayed());
        EXPECT_TRUE(ProjectedTextureOptions::instance().getTexture(0).used);
        EXPECT_FALSE(bold(entryOf(photo)));
        EXPECT_TRUE(bold(entryOf(a)));
        EXPECT_EQ(panel->displayButton()->text(), "Anzeigen");
        EXPECT_EQ(panel->nameEdit()->text().toStdString(), a->getName());

        // Its preview cannot be read either.
        messages.clear();
        click(panel->previewButton());
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].text, "Das Vorschaubild konnte nicht geladen werden.");
        EXPECT_NE(messages[0].details.toStdString().find(file), std::string::npos);
        EXPECT_FALSE(photo->hasPreview());
        EXPECT_EQ(panel->previewButton()->text(), "Laden");

        // A double click tries the same and fails the same way.
        messages.clear();
        doubleClick(row);
        // One message for the whole double click: the first click of the pair only selects, the
        // second press tries to project.
        EXPECT_EQ(messages.size(), 1u);
        EXPECT_EQ(panel->displayedTexture(), a);
    }
    EXPECT_EQ(list()->count(), 3);
}

// The camera taken over: the sub-window and the labels for zoom and shifts.
TEST_F(ProjectedPhotoPanel, TheSubWindowFollowsZoomAndShifts)
{
    addThree();
    select(0);
    // The sub-window sliders are in the camera group, which is enabled once the camera is taken
    // over.
    click(panel->adoptButton());
    ASSERT_TRUE(panel->adoptButton()->isChecked());
    ASSERT_TRUE(panel->cameraGroup()->isEnabled());

    // One row for each setting, all worked out alike. The window's width is 1 - zoom / 100, its
    // left side zoom / 200 + dx / 1000. Zoom 50 with dx 100 gives 0.25 + 0.1 = 0.35 on the left
    // and 0.35 + 0.5 = 0.85 on the right. The zoom label is one over the width, 1 / 0.5 = 2.
    struct Case {
        // A dx of -1 means the slider is not touched, to see what the new zoom alone does to it.
        int zoom, dx, dy; // set in this order
        // The reach is the limit of the shift sliders: half of what the zoom cuts off, in
        // thousandths, so the window cannot leave the view. Zoom 50 gives 250; zoom 10 gives 49,
        // just under 50. A reach of -1 is not checked.
        int reach, dxAfter;
        std::vector<double> window; // left, right, top, bottom
        const char *zoomText, *dxText, *dyText;
    };
    const Case cases[] = {
        { 0, 0, 0, 0, 0, { 0, 1, 1, 0 }, "x   1.000", "+0.000", "+0.000" },
        { 50, 100, 0, 250, 100, { 0.35, 0.85, 0.75, 0.25 }, "x   2.000", "+0.100", "+0.000" },
        { 50, 200, 0, 250, 200, { 0.45, 0.95, 0.75, 0.25 }, "x   2.000", "+0.200", "+0.000" },
        // From 50 to 10 with dx 200: the range narrows and dx follows it.
        { 10, -1, 0, 49, 49, { 0.099, 0.999, 0.95, 0.05 }, "x   1.111", "+0.049", "+0.000" },
        { 50, 250, 0, 250, 250, { 0.5, 1, 0.75, 0.25 }, "x   2.000", "+0.250", "+0.000" },
        { 50, 0, -35, 250, 0, { 0.25, 0.75, 0.715, 0.215 }, "x   2.000", "+0.000", "-0.035" },
        { 7, 0, 0, 34, 0, { 0.035, 0.965, 0.965, 0.035 }, "x   1.075", "+0.000", "+0.000" },
        { 8, 0, 0, 39, 0, { 0.04, 0.96, 0.96, 0.04 }, "x   1.087", "+0.000", "+0.000" },
        { 93, 0, 0, 464, 0, { 0.465, 0.535, 0.535, 0.465 }, "x  14.286", "+0.000", "+0.000" },
        { 99, 0, 0, -1, 0, { 0.495, 0.505, 0.505, 0.495 }, "x 100.000", "+0.000", "+0.000" },
    };
    for (const Case& row : cases) {
        SCOPED_TRACE("zoom " + std::to_string(row.zoom) + " dx " + std::to_string(row.dx));
        // The zoom comes first because it sets the range of the shifts. With the range of zoom 10
        // still in force, a dx of 250 would be cut to 49.
        panel->zoomSlider()->setValue(row.zoom);
        if (row.dx != -1)
            panel->deltaXSlider()->setValue(row.dx);
        panel->deltaYSlider()->setValue(row.dy);
        if (row.reach >= 0) {
            EXPECT_EQ(panel->deltaXSlider()->minimum(), -row.reach);
            EXPECT_EQ(panel->deltaXSlider()->maximum(), row.reach);
            EXPECT_EQ(panel->deltaYSlider()->maximum(), row.reach);
        }
        // Differs from the dx set just where the range has narrowed: 200 at zoom 50 becomes 49 at
        // zoom 10.
        EXPECT_EQ(panel->deltaXSlider()->value(), row.dxAfter);
        const std::vector<double> window = subFrustum();
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(window[i], row.window[i], 1e-12) << i;
        EXPECT_EQ(panel->zoomLabel()->text(), row.zoomText);
        EXPECT_EQ(panel->deltaXLabel()->text(), row.dxText);
        EXPECT_EQ(panel->deltaYLabel()->text(), row.dyText);
    }

    // Handed back: the whole view again, though the sliders stay.
    click(panel->adoptButton());
    // Compared exactly, as the full view is set again and not computed from the sliders.
    EXPECT_EQ(subFrustum(), (std::vector<double> { 0, 1, 1, 0 }));
    EXPECT_FALSE(panel->cameraGroup()->isEnabled());
}

TEST_F(ProjectedPhotoPanel, AdoptingTakesThePhotographsCameraAndGivesItBack)
{
    addThree();
    const Vector3d eye = camera().getPosition();
    const Vector3d viewDirection = camera().getViewDirection();

    // Without a selection: navigation stops, the camera stays.
    panel->adoptButton()->setChecked(true);
    EXPECT_EQ(controller->currentModeName(), "NM_EMPTY");
    EXPECT_TRUE(panel->cameraGroup()->isEnabled());
    EXPECT_EQ(camera().getPosition(), eye);
    panel->adoptButton()->setChecked(false);
    EXPECT_EQ(controller->currentModeName(), "NM_STILL");
    // The depth counts the empty modes in force on this controller. 0 means none is left behind.
    EXPECT_EQ(EmptyControlMode::depth(controller.get()), 0);

    select(1);
    click(panel->adoptButton());
    EXPECT_EQ(controller->currentModeName(), "NM_EMPTY");
    EXPECT_EQ(camera().getPosition(), b->getPosition());
    Vector3d right, up, forward;
    b->getAxes(right, up, forward);
    // The position is taken over exactly, while the directions may differ by rounding.
    EXPECT_LT((camera().getViewDirection() - forward).length(), 1e-5);
    EXPECT_LT((camera().getUpVector() - up).length(), 1e-5);
    EXPECT_LT((camera().getRightVector() - right).length(), 1e-5);

    // Another photograph selected: the camera moves to its camera.
    select(2);
    EXPECT_TRUE(panel->adoptButton()->isChecked());
    EXPECT_EQ(camera().getPosition(), c->getPosition());
    // Still 1: changing the photograph while adopting must not put a second empty mode on top, or
    // a single uncheck would not lead back to NM_STILL.
    EXPECT_EQ(EmptyControlMode::depth(controller.get()), 1);

    // Unchecked: the camera and the mode from before.
    panel->zoomSlider()->setValue(50);
    click(panel->adoptButton());
    EXPECT_EQ(controller->currentModeName(), "NM_STILL");
    // The camera from before the takeover, not that of b, which was adopted before c.
    EXPECT_EQ(camera().getPosition(), eye);
    EXPECT_LT((camera().getViewDirection() - viewDirection).length(), 1e-9);
    EXPECT_EQ(subFrustum(), (std::vector<double> { 0, 1, 1, 0 }));
    EXPECT_EQ(EmptyControlMode::depth(controller.get()), 0);

    // Removing the selected photograph while adopting hands the camera back.
    click(panel->adoptButton());
    EXPECT_EQ(controller->currentModeName(), "NM_EMPTY");
    // c is selected and adopted here. The removal has to end the takeover itself, as nobody
    // unchecks the button.
    clickManager(QStringLiteral("- Bild"));
    EXPECT_EQ(EmptyControlMode::depth(controller.get()), 0);
    EXPECT_EQ(controller->currentModeName(), "NM_STILL");
    EXPECT_EQ(camera().getPosition(), eye);
}

// The main window: the tab only under its switch, wired to the view.
struct PhotoWindow {
    std::unique_ptr<MainWidget> window;
    ProjectedPhotoView* view = nullptr;

    explicit PhotoWindow(const std::map<std::string, std::string>& keys)
    {
        uitest::freshConfiguration(keys);
        view = new ProjectedPhotoView;
        window = std::make_unique<MainWidget>(uitest::application(), QStringLiteral("1.2.3"));
        auto* container = new QWidget(window->mainSplitter());
        view->setObjectName("MainTerrainEngine");
        window->setupEngine(view, container);
    }
};

TEST(ProjectedPhotoTab, OnlyWithTheSwitchAndWiredToTheView)
{
    {
        // Without the key the panel is not created at all and the accessor gives null. The block
        // ends this window before the next configuration is set up.
        PhotoWindow w(std::map<std::string, std::string> {});
        EXPECT_EQ(w.window->projectedPhotographs(), nullptr);
    }
    PhotoWindow w(std::map<std::string, std::string> { { "AVAILABILITY/PROJECTED_TEXTURES", "1" } });
    ProjectedTextureWidget* panel = w.window->projectedPhotographs();
    ASSERT_NE(panel, nullptr);
    TabContainerWidget* tabs = w.window->explorerTabWidget();
    const int index = tabs->indexOf(panel);
    ASSERT_GE(index, 0);
    EXPECT_EQ(tabs->tabText(index), "Projezierte Luftbilder");
    // Building the window may already have asked for redraws, so only the difference is checked.
    const int before = w.view->redraws;
    Q_EMIT panel->needsUpdate();
    EXPECT_EQ(w.view->redraws, before + 1);
    Q_EMIT panel->flyToRequested(GeodCoordd(46.9, 10.3), 3000.0, 2000.0);
    ASSERT_EQ(w.view->distances.size(), 1u);
    // Height 3000 and distance 2000 differ on purpose of the check: were the two swapped on the
    // way, 3000 would arrive here.
    EXPECT_EQ(w.view->distances[0], 2000.0);
}

} // namespace projectedphotopanel

#include "ProjectedPhotoPanelTest.moc"
