// Icons and text labels of shape objects: what the label pass draws for an
// object by its attributes (name, image, label placement, selection and
// hover images), the distances that collect icons, the font description
// and a colour-ID pick on an icon.

#include "tests/GLTestSupport.h"

#include "engine/gl/GLColorPickBuffer.h"
#include "engine/render/SHPIconFactory.h"
#include "foundation/FolderRegistry.h"
#include "shapelib/SHPIcon.h"
#include "shapelib/SHPShapefileRenderer.h"
#include "engine/gl/TextureMapImage.h"
#include "tests/config/IniScope.h"
#include "tests/shapelib/ShapeTestSupport.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QTemporaryDir>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

using namespace shapetest;

namespace {

using Values = std::vector<std::pair<std::string, std::string>>;

// Every layer made by object() gets this whole schema. A test names only the attributes it needs,
// and a new attribute has to be added here before a test can set it.
const std::vector<Field> kIconFields = { { "NAME", OFTString }, { "ICON", OFTString }, { "ICON_LABEL", OFTString },
    { "LABEL_A", OFTInteger }, { "SEL_ICON", OFTString }, { "HOVER_IMG", OFTString }, { "SIZE", OFTReal },
    { "FONT_SIZE", OFTReal }, { "ICON_HOEHE", OFTReal }, { "LINE", OFTInteger }, { "DISTANCE", OFTReal },
    { "DIST_OUT", OFTReal }, { "COLOR", OFTString } };

// The tests share one path: object() builds a one-point layer and opens it as a file of the
// renderer, viewAt() gives a matrix that puts the icon at a chosen distance, and draw() renders it
// and hands back the icon's own record of what it drew. Most expectations read that record, so
// they need no pixels; the pick test goes through the renderer and a camera instead.
class Icons : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(gl.valid()) << gl.error().toStdString();
        ASSERT_TRUE(images.isValid());
        // The folder registry and the icon factory outlive a single test, while the image folder
        // is new for each one. Both are emptied here and again in TearDown, so that "icon.png" is
        // not answered from an earlier test's folder.
        FolderRegistry::clear();
        FolderRegistry::addFolder(FolderRegistry::Images, images.path().toStdString());
        shp::SHPIconFactory::instance().clear();
        // The sizes matter to the numbers below: 20 x 10 gives the icon its 2:1 shape, and 40 x 30
        // is what the hover test expects. The opaque green is what the pick test looks for.
        writeImage("icon.png", 20, 10, qRgba(0, 255, 0, 255));
        writeImage("hover.png", 40, 30, qRgba(0, 0, 255, 255));
        const float position[3] = { 46.94f, 10.31f, 0.0f };
        const float identity[9] = { 1, 0, 0, 0, 1, 0, 0, 0, 1 };
        renderer.setReferenceFrame(position, identity, false);
    }
    void TearDown() override
    {
        // The context is made current first, because GL objects can only be released in the
        // context they belong to.
        gl.bind();
        shp::SHPIconFactory::instance().clear();
        FolderRegistry::clear();
    }
    // A failed assertion in here leaves only this helper; the calling test goes on with the
    // failure recorded.
    void writeImage(const char* name, int w, int h, QRgb colour)
    {
        QImage image(w, h, QImage::Format_ARGB32);
        image.fill(colour);
        ASSERT_TRUE(image.save(images.filePath(name)));
    }
    // An object of one point feature with the given attributes, visible.
    shp::SHPObject* object(const Values& values)
    {
        // Layers and files are held through unique_ptr, so the vectors can grow in a later
        // object() call without moving them. A test can therefore keep several objects side by
        // side.
        layers.push_back(std::make_unique<MemoryLayer>(wkbPoint25D, kIconFields));
        layers.back()->add(point(600000, 5200000, 10000), values);
        files.push_back(std::make_unique<shp::SHPRenderableShapefile>(&renderer));
        // EXPECT rather than ASSERT, because a fatal assertion can only be used in a function that
        // returns void.
        EXPECT_TRUE(layers.back()->openIn(*files.back()));
        shp::SHPObject* o = firstObject(*files.back());
        if (o)
            o->setVisible(true);
        return o;
    }
    // A view with the icon's anchor straight ahead at the distance.
    static void viewAt(const shp::SHPIcon& icon, float distance, float m[16])
    {
        const float* a = icon.getAnchor();
        // Column-major, with no rotation and the translation in the last four values. The anchor
        // lands at (0, 0, -distance): for z and a distance of 1000, a[2] - a[2] - 1000 = -1000,
        // which is in front of an eye looking down the negative z axis.
        const float values[16] = { 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -a[0], -a[1], -a[2] - distance, 1 };
        std::copy(values, values + 16, m);
    }
    // Draws the icon as the label pass does and returns what it drew.
    const shp::SHPIcon::DrawRecord& draw(shp::SHPObject* o)
    {
        gl.bind();
        float m[16];
        viewAt(*o->icon(), 1000.0f, m);
        // The attributes are taken over before rendering, so a test can call draw() straight after
        // object().
        o->icon()->updateFromDataPort();
        o->icon()->render(m, o->icon());
        // The record is returned by reference, so check it before the same object is drawn again.
        return o->icon()->lastDraw();
    }

    // Members are destroyed in reverse order: the files go before the layers they were opened on
    // and before the renderer they point to, and the GL context outlives all three. Keep this
    // order when adding members.
    configtest::IniScope ini;
    testsupport::GLTestContext gl { 200, 200 };
    QTemporaryDir images;
    shp::SHPShapefileRenderer renderer;
    std::vector<std::unique_ptr<MemoryLayer>> layers;
    std::vector<std::unique_ptr<shp::SHPRenderableShapefile>> files;
};

} // namespace

TEST(IconFonts, FontSpecificationsGiveFamilyAndStyle)
{
    // The expected styles add up: 1 for plain or 4 for "Fett", plus 2 for "Kursiv", plus 0x10 for
    // "Unterstrichen". So "Arial kursiv" is 1 + 2 = 3, and bold, italic and underlined is 4 + 2 +
    // 0x10 = 0x16. Style words match in either case, and the family comes back in lower case
    // without outer blanks.
    const struct {
        const char* spec;
        const char* family;
        unsigned style;
    } cases[] = {
        { "Tahoma Fett", "tahoma", 4 },
        { "Arial Fett Kursiv", "arial", 6 },
        { "Arial kursiv", "arial", 3 },
        { "Arial unterstrichen", "arial", 0x11 },
        { "Verdana Fett Kursiv Unterstrichen", "verdana", 0x16 },
        { "Liberation Sans", "liberation sans", 1 },
        { "  Arial  ", "arial", 1 },
        { "", "", 1 },
    };
    for (const auto& c : cases) {
        // Neither start value is an expected result, so a call that leaves its outputs untouched
        // fails.
        std::string family = "x";
        unsigned style = 99;
        shp::parseFontSpec(c.spec, family, style);
        EXPECT_EQ(family, c.family) << c.spec;
        EXPECT_EQ(style, c.style) << c.spec;
    }
}

TEST_F(Icons, NameOnlyIsCentredWithAPoleBelowIt)
{
    shp::SHPObject* o
        = object({ { "NAME", "Gipfel" }, { "FONT_SIZE", "20" }, { "ICON_HOEHE", "100" }, { "LINE", "1" } });
    ASSERT_NE(o, nullptr);
    const auto& d = draw(o);
    EXPECT_FALSE(d.image);
    EXPECT_TRUE(d.label);
    EXPECT_EQ(d.text, L"Gipfel");
    EXPECT_EQ(d.offsetX, 0);
    EXPECT_EQ(d.offsetY, 0);
    EXPECT_TRUE(d.pole);
    // The pole stops a quarter of the font size below the label's height: 100 - 5 = 95.
    EXPECT_FLOAT_EQ(d.poleLength, 100.0f - 20.0f / 4.0f);

    // LINE 0: no pole.
    shp::SHPObject* plain = object({ { "NAME", "Gipfel" }, { "LINE", "0" } });
    EXPECT_FALSE(draw(plain).pole);
}

TEST_F(Icons, ImageWithEmptyLabelDrawsTheImageAndNotTheName)
{
    shp::SHPObject* o
        = object({ { "NAME", "Hidden" }, { "ICON", "icon.png" }, { "SIZE", "40" }, { "ICON_HOEHE", "100" },
            { "LINE", "1" } });
    const auto& d = draw(o);
    EXPECT_TRUE(d.image);
    // The label flag is set even though there is no text, so it does not show by itself that
    // anything was written; the text has to be checked too.
    EXPECT_TRUE(d.label);
    EXPECT_EQ(d.text, L"") << "the name is not drawn";
    EXPECT_TRUE(d.pole);
    // The image is centred on the icon's height, so half of its 40 units hangs below: 100 - 20 =
    // 80.
    EXPECT_FLOAT_EQ(d.poleLength, 100.0f - 40.0f * 0.5f) << "up to the image's lower edge";
    EXPECT_TRUE(o->icon()->isImageOnly());
}

TEST_F(Icons, LabelPlacementByAlignment)
{
    // A 20 x 10 image at SIZE 40: 80 x 40 units. The label's offsets are in
    // its font units, each drawn 1 / 1.5 units long (the font textures'
    // scale): the image is 120 x 60 font units. Without a font engine the
    // text has no width and height.
    const struct {
        const char* alignment;
        int x, y;
    } cases[] = { { "0", 0, -90 }, { "1", 120 + 4, 0 }, { "2", 0, 0 } };
    // Placement 0 shifts the label only vertically and 1 only sideways, by the image's width of
    // 120 plus a gap of 4. Placement 2 leaves it at the image's centre offset of 0, 0.
    for (const auto& c : cases) {
        shp::SHPObject* o = object(
            { { "ICON", "icon.png" }, { "ICON_LABEL", "Hut" }, { "SIZE", "40" }, { "LABEL_A", c.alignment } });
        const auto& d = draw(o);
        EXPECT_TRUE(d.image) << c.alignment;
        EXPECT_EQ(d.text, L"Hut") << c.alignment;
        EXPECT_EQ(d.offsetX, c.x) << c.alignment;
        EXPECT_EQ(d.offsetY, c.y) << c.alignment;
        EXPECT_FALSE(o->icon()->isImageOnly());
    }
}

TEST_F(Icons, SelectionImageFallsBackToTheIconAndEditingStatesShowNoImage)
{
    // The selection image names a file that is never written, which forces the fallback in state
    // 1.
    shp::SHPObject* o = object({ { "NAME", "Hut" }, { "ICON", "icon.png" }, { "SEL_ICON", "missing_selected.png" } });
    o->icon()->updateFromDataPort();
    float rect[4];
    // The images are compared by pointer below, which relies on the factory giving the icon and
    // this call the same instance for one name.
    TextureMapImage* icon = shp::SHPIconFactory::instance().getImage("icon.png", rect, true);
    ASSERT_NE(icon, nullptr);
    const struct {
        std::uint32_t state;
        TextureMapImage* image;
    } cases[] = { { 0, icon }, { 1, icon }, { 2, nullptr }, { 3, nullptr } };
    for (const auto& c : cases) {
        o->setSelectionState(c.state);
        EXPECT_EQ(o->icon()->getIconImage(rect), c.image) << c.state;
        const auto& d = draw(o);
        EXPECT_EQ(d.image, c.image != nullptr) << c.state;
        EXPECT_TRUE(d.label) << c.state;
        if (!c.image) {
            // With the image gone the label falls back to NAME. No ICON_LABEL is set, so while an
            // image shows the name would stay out.
            EXPECT_EQ(d.text, L"Hut") << "states 2 and 3 still show the name";
        }
    }
    // A selection image that loads replaces the icon while selected.
    writeImage("selected.png", 8, 8, qRgba(255, 0, 0, 255));
    shp::SHPObject* s = object({ { "ICON", "icon.png" }, { "SEL_ICON", "selected.png" } });
    s->icon()->updateFromDataPort();
    s->setSelectionState(1);
    TextureMapImage* selected = s->icon()->getIconImage(rect);
    ASSERT_NE(selected, nullptr);
    // The width tells the two images apart: 8 for the selection image, 20 for the icon.
    EXPECT_EQ(selected->getWidth(), 8u);
}

TEST_F(Icons, HoveredWithAPopupDrawsOnlyPoleAndPopup)
{
    shp::SHPObject* o = object({ { "ICON", "icon.png" }, { "ICON_LABEL", "Hut" }, { "HOVER_IMG", "hover.png" },
        { "SIZE", "40" }, { "ICON_HOEHE", "100" }, { "LINE", "1" } });
    o->icon()->updateFromDataPort();
    EXPECT_TRUE(o->icon()->hasHoverImage());
    EXPECT_EQ(o->icon()->hoverImageWidth(), 40);
    EXPECT_EQ(o->icon()->hoverImageHeight(), 30);
    float area[4];
    o->icon()->hoverRect(100, 50, area);
    // The pop-up is centred on x and starts at y: 100 - 40 / 2 = 80, then 50, followed by its
    // width and height.
    EXPECT_EQ(std::vector<float>(area, area + 4), (std::vector<float> { 80, 50, 40, 30 }));

    const auto& before = draw(o);
    EXPECT_TRUE(before.image);
    EXPECT_FALSE(before.hover) << "no pop-up without the mouse";

    o->setHovered(true);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // The frustum is symmetric and reaches from 1 to 100000, so the anchor, 1000 straight ahead,
    // projects to the middle of the view.
    glFrustum(-1, 1, -1, 1, 1, 100000);
    const auto& d = draw(o);
    EXPECT_FALSE(d.image);
    EXPECT_FALSE(d.label);
    EXPECT_TRUE(d.pole);
    EXPECT_TRUE(d.hover);
    EXPECT_FLOAT_EQ(d.poleLength, 100.0f - 40.0f * 0.5f) << "no hover enlargement while the pop-up shows";

    // Hovered without a pop-up image: the icon grows by the hover scale.
    shp::SHPObject* plain
        = object({ { "ICON", "icon.png" }, { "SIZE", "40" }, { "ICON_HOEHE", "100" }, { "LINE", "1" } });
    plain->setHovered(true);
    const auto& grown = draw(plain);
    EXPECT_TRUE(grown.image);
    EXPECT_FALSE(grown.hover);
    // The enlarged image reaches further down and shortens the pole: 40 * 1.15 = 46, half of that
    // is 23, and 100 - 23 = 77.
    EXPECT_NEAR(grown.poleLength, 100.0f - 40.0f * 1.15f * 0.5f, 1e-3f);
}

TEST_F(Icons, CollectKeepsIconsBetweenFadeAndViewDistance)
{
    // DIST_OUT is the near limit and DISTANCE the far one: with 500 and 2000, only the icon at
    // 1000 is kept. A negative DISTANCE limits by its magnitude, so -100 keeps 50 and drops 150.
    const struct {
        const char* view;
        const char* fade;
        float distance;
        bool collected;
    } cases[] = {
        { "2000", "500", 300, false },
        { "2000", "500", 1000, true },
        { "2000", "500", 3000, false },
        { "-100", "10", 50, true },
        { "-100", "10", 150, false },
    };
    for (const auto& c : cases) {
        shp::SHPObject* o = object({ { "NAME", "Far" }, { "DISTANCE", c.view }, { "DIST_OUT", c.fade } });
        o->refreshFromDataPort();
        o->icon()->updateFromDataPort();
        float m[16];
        viewAt(*o->icon(), c.distance, m);
        shp::SHPIconRenderList list;
        EXPECT_EQ(o->icon()->collect(m, list), c.collected) << c.view << " " << c.distance;
        EXPECT_EQ(list.size(), c.collected ? 1u : 0u);
        if (c.collected) {
            // The depth is the nearer of the anchor and the top point.
            EXPECT_GE(o->icon()->getDepth(), -double(c.distance) - 1e-3);
        }
    }
    // Nothing to show: no name, image or label.
    shp::SHPObject* empty = object({});
    float m[16];
    viewAt(*empty->icon(), 1000, m);
    shp::SHPIconRenderList list;
    EXPECT_FALSE(empty->icon()->collect(m, list));
    // A hidden icon is not collected.
    shp::SHPObject* hidden = object({ { "NAME", "Hidden" } });
    // This hides the icon itself; its object stays visible. The matrix of the empty object still
    // fits, since object() places every point at the same coordinates.
    hidden->icon()->setVisible(false);
    EXPECT_FALSE(hidden->icon()->collect(m, list));
}

TEST_F(Icons, RenderListSortsFarToNearAndReportsItsDepthRange)
{
    // The wide limits of 1 and 100000 keep both icons in the list at their distances of 500 and
    // 2000.
    shp::SHPObject* a = object({ { "NAME", "A" }, { "DISTANCE", "100000" }, { "DIST_OUT", "1" } });
    shp::SHPObject* b = object({ { "NAME", "B" }, { "DISTANCE", "100000" }, { "DIST_OUT", "1" } });
    shp::SHPIconRenderList list;
    float near = 1, far = 1;
    EXPECT_FALSE(list.depthRange(near, far));
    float m[16];
    a->refreshFromDataPort();
    b->refreshFromDataPort();
    // The near icon is collected first, so the expected order can only come from sorting and not
    // from the order of insertion.
    viewAt(*a->icon(), 500, m);
    a->icon()->collect(m, list);
    viewAt(*b->icon(), 2000, m);
    b->icon()->collect(m, list);
    const auto& sorted = list.sortedEntries();
    ASSERT_EQ(sorted.size(), 2u);
    EXPECT_EQ(sorted[0], b->icon()) << "the far icon first";
    EXPECT_TRUE(list.depthRange(near, far));
    EXPECT_LT(near, far);
}

TEST_F(Icons, ColourPickOnAnIconFindsItsObject)
{
    // The renderer's label pass over a black scene, looked at from 2 km
    // above the point with the icon in the view's middle (where it has
    // faded in fully between its distances of 1 m and 10 km).
    ini.set("SHAPE_ZSCALE", "0.1");
    testsupport::GLTestContext& view = gl;
    shp::SHPObject* o = object({ { "NAME", "Hut" }, { "ICON", "icon.png" }, { "SIZE", "200" }, { "ICON_HOEHE", "0" },
        { "LINE", "0" }, { "DISTANCE", "10000" }, { "DIST_OUT", "1" } });
    o->refreshFromDataPort();
    o->icon()->updateFromDataPort();
    const float* a = o->icon()->getAnchor();
    // Anchors are relative to the scene origin, while the camera is placed in world coordinates,
    // so the origin is added back.
    const Vector3d anchor = Vector3d(a[0], a[1], a[2]) + shp::SHPShapefileRenderer::sceneOrigin();
    const Vector3d up = anchor * (1.0 / anchor.length());
    // The z axis without its part along up lies level at the anchor and serves as the camera's up
    // direction. Its length is zero at a pole, so the division below needs a point away from the
    // poles.
    const Vector3d north = Vector3d(0, 0, 1) - up * up.z;
    Camera camera;
    camera.setViewport(view.width(), view.height());
    camera.setNearFar(1, 100000);
    camera.setLookAt(anchor + up * 2000.0, anchor, north * (1.0 / north.length()));
    RenderOptions options;
    // Only the label pass is switched on, so pixels beside the icon keep the black of the clear.
    options.flags = RenderOptions::LABELS;
    view.bind();
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    renderer.onUpdate(camera, options);
    renderer.onRender(camera, 0);
    const QImage picture = view.grab();
    testsupport::savePicture(picture, "Icons_pickedIcon");
    EXPECT_GT(picture.pixelColor(100, 100).green(), 200) << "the green icon stands in the middle";
    EXPECT_EQ(picture.pixelColor(5, 5), QColor(0, 0, 0));

    std::int32_t result[3];
    renderer.colorPick(100, 100, view.width(), view.height(), result, 2);
    // The last entry is the file's id and the middle one the object's. files.back() is the right
    // file because this test creates just one object.
    EXPECT_EQ(result[2], files.back()->fileId());
    EXPECT_EQ(result[1], std::int32_t(o->getId()));
    // The same corner that was black in the picture has to pick no object, which is reported as
    // -1.
    renderer.colorPick(5, 5, view.width(), view.height(), result, 2);
    EXPECT_EQ(result[1], -1) << "beside the icon nothing";
    // Released here, while the context is still alive and current.
    renderer.releasePickBuffer();
}
