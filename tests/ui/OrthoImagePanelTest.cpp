// The panel "Georeferenzierte Bilder" driven with real clicks: images added
// through "+ Bild", "+ Liste" (relative paths) and "+ Verzeichnis" (only
// the images of a folder), the facts of the selected one, display toggled
// by the display button and by double clicks, "<" and ">", removal,
// opacity, the matte applied to the draped image, files refused with one
// message naming them; and the tab of the main window under its switch.
#include "engine/gl/OrthoProjectedTextureOptions.h"
#include "engine/gl/TextureMapImage.h"
#include "terrain-support/ImageBuffer.h"
#include "terrain/base/DialogHooks.h"
#include "terrain/base/FileDialogHook.h"
#include "terrain/imagery/OrthoProjectedTextureWidget.h"
#include "terrain/ui/MainWidget.h"
#include "terrain/ui/TabContainerWidget.h"
#include "terrain/widget/ItemManagerWidget.h"
#include "terrain/widget/ViewRoles.h"
#include "tests/GeoTiffWriter.h"

#include "UiTestSupport.h"

#include <QColorDialog>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QSlider>
#include <QSplitter>
#include <QTemporaryDir>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

// Stands for the 3-D view: the requests the panel is wired to.
class OrthoView : public QWidget, public ViewRequests {
    Q_OBJECT
public:
    // Counts the panel's redraw requests; nothing is drawn. A test either notes the count before
    // an action and compares afterwards, or starts from a fresh view at 0.
    int redraws = 0;
    std::vector<GeodCoordd> flights;
    void redraw() override { ++redraws; }
    void flyToCoordinates(const GeodCoordd& coordinates) override { flights.push_back(coordinates); }
    // The request with height and distance is dropped, so a flight sent this way leaves flights
    // empty and fails the tests that expect one.
    void flyTo(const GeodCoordd&, double, double) override { }
};

namespace {

// Blocks of 2 x 2 pixels in two colours, black where x / 2 + y / 2 is even. In row 0, pixel 0
// gives 0 and is black, pixel 2 gives 1 and is red; the matte test reads the alpha of exactly
// these two.
geotiffwriter::Pixel redBlack(int x, int y)
{
    return ((x / 2 + y / 2) % 2) ? geotiffwriter::Pixel { 255, 0, 0, 255 } : geotiffwriter::Pixel { 0, 0, 0, 255 };
}

struct Message {
    QString text;
    QString details;
};

// Each test gets a fresh panel, view and temporary folder. Dialogs do not open: the two hooks set
// in SetUp answer them from the members answer and colourAnswer, and record in messages, dialogs
// and lastKind what the panel asked or reported. A test therefore sets the answer first and clicks
// afterwards.
class OrthoImagePanel : public testing::Test {
protected:
    void SetUp() override
    {
        // The configuration has to be in place before the panel is built further down; with this
        // key the matte test finds a matte box.
        uitest::freshConfiguration({ { "PROJECTED_TEXTURE_MATTE", "true" } });
        // The options are one instance for the whole process, so what an earlier test draped is
        // cleared here, and once more in TearDown.
        OrthoProjectedTextureOptions::instance().reset();
        ASSERT_TRUE(dir.isValid());
        // Message boxes are noted and answered with Ok, the colour dialog gets colourAnswer and is
        // accepted. Without the hook a modal dialog would wait for a user.
        dialogHooks().runDialog = [this](QDialog& dialog) {
            if (auto* box = qobject_cast<QMessageBox*>(&dialog)) {
                messages.push_back({ box->text(), box->informativeText() });
                return int(QMessageBox::Ok);
            }
            if (auto* colours = qobject_cast<QColorDialog*>(&dialog)) {
                colours->setCurrentColor(colourAnswer);
                return int(QDialog::Accepted);
            }
            // A dialog of another kind counts as cancelled.
            return int(QDialog::Rejected);
        };
        // The file dialog hook returns answer as the chosen path whatever kind was asked for. An
        // empty answer stands for a cancelled dialog.
        setFileDialogHook([this](FileDialogKind kind, QWidget*, const QString& caption, const QString&) {
            dialogs << caption;
            lastKind = kind;
            return answer;
        });
        view = std::make_unique<OrthoView>();
        panel = std::make_unique<OrthoProjectedTextureWidget>();
        panel->connectToView(view.get());
        panel->resize(420, 600);
        panel->show();
        // The clicks are aimed at positions inside the shown widgets, so the window has to be up
        // and laid out before a test starts.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(panel.get()));
    }
    void TearDown() override
    {
        // The panel goes before the view it was connected to. The hooks are cleared as well,
        // because their lambdas capture this fixture and would outlive it.
        panel.reset();
        view.reset();
        setFileDialogHook(nullptr);
        dialogHooks().runDialog = nullptr;
        OrthoProjectedTextureOptions::instance().reset();
    }

    // Writes a 16 x 12 image in UTM zone 32 with pixels of 10 m and its upper left corner at
    // (east, 5200000). It is 160 m wide, so images at 600000, 600160 and 600320 lie side by side
    // without overlap.
    std::string image(const QString& name, double east = 600000.0, int bands = 3)
    {
        const std::string path = dir.filePath(name).toStdString();
        // EXPECT and not ASSERT, since a fatal assertion cannot be used in a function that returns
        // a value.
        EXPECT_TRUE(geotiffwriter::write(path, 16, 12, bands, { east, 10, 0, 5200000, 0, -10 }, 32632, redBlack));
        return path;
    }
    // The assertion leaves this helper but not the calling test; a missing button is reported by
    // its text and the test goes on.
    void click(const QString& buttonText)
    {
        QPushButton* button = panel->managerButton(buttonText);
        ASSERT_NE(button, nullptr) << buttonText.toStdString();
        QTest::mouseClick(button, Qt::LeftButton);
    }
    void add(const std::string& path)
    {
        // Set before the click: the hook hands out answer while the click is still being handled.
        answer = QString::fromStdString(path);
        click(QStringLiteral("+ Bild"));
    }
    QListWidget* list() const { return panel->itemManager()->list(); }
    QStringList entries() const
    {
        QStringList texts;
        for (int i = 0; i < list()->count(); ++i)
            texts << list()->item(i)->text();
        return texts;
    }
    void select(int row)
    {
        // visualItemRect is given in the viewport's coordinates, so the click goes to the viewport
        // and not to the list widget itself.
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
    QString displayed() const { return panel->displayedEdit()->text(); }
    // The tests look at slot 0, the one the panel drapes its image into. Calling this anew after a
    // change shows the present state of the slot.
    const OrthoProjectedTextureOptions::Slot& slot() const { return OrthoProjectedTextureOptions::instance().getTexture(0); }

    QTemporaryDir dir;
    std::unique_ptr<OrthoView> view;
    std::unique_ptr<OrthoProjectedTextureWidget> panel;
    std::vector<Message> messages;
    QStringList dialogs;
    QString answer;
    // Starts as Open, so that finding Directory later proves the folder button asked for a folder.
    FileDialogKind lastKind = FileDialogKind::Open;
    QColor colourAnswer = Qt::black;
};

TEST_F(OrthoImagePanel, AddsShowsTheFactsAndTogglesTheDisplay)
{
    // Only c has four bands, which tells its size and storage texts from those of the other two.
    const std::string a = image("a.tif"), b = image("b.tif", 600160.0), c = image("c.tif", 600320.0, 4);
    EXPECT_FALSE(panel->displayButton()->isEnabled());
    EXPECT_EQ(displayed(), "<kein Bild>");
    EXPECT_FALSE(panel->opacitySlider()->isEnabled());
    for (const std::string& path : { a, b, c })
        add(path);
    const QString caption = QStringLiteral("Georeferenziertes Bild auswählen");
    // One dialog for each added image, with the same caption.
    EXPECT_EQ(dialogs, (QStringList { caption, caption, caption }));
    EXPECT_EQ(entries(), (QStringList { QString::fromStdString(a), QString::fromStdString(b), QString::fromStdString(c) }));
    EXPECT_TRUE(messages.empty());
    // Added, not displayed.
    EXPECT_FALSE(slot().used);

    select(2);
    EXPECT_EQ(panel->nameEdit()->text(), QString::fromStdString(c));
    EXPECT_EQ(panel->sizeEdit()->text(), "16 x 12 x 4");
    // 16 x 12 pixels of 4 bytes make 768 bytes.
    EXPECT_EQ(panel->storageEdit()->text(), "768 B");
    EXPECT_TRUE(panel->displayButton()->isEnabled());
    EXPECT_EQ(panel->displayButton()->text(), "Anzeigen");

    // The display button shows the selected image, then hides it.
    QTest::mouseClick(panel->displayButton(), Qt::LeftButton);
    EXPECT_EQ(displayed(), QString::fromStdString(c));
    EXPECT_TRUE(slot().used);
    EXPECT_EQ(slot().texture->image()->width(), 16u);
    // The last corner is 15 steps of 10 m east and 11 steps south of the origin, not 16 and 12:
    // 600320 + 150 = 600470 and 5200000 - 110 = 5199890.
    EXPECT_EQ(slot().corners[3].x, 600320.0 + 150.0);
    EXPECT_EQ(slot().corners[3].y, 5200000.0 - 110.0);
    EXPECT_EQ(panel->displayButton()->text(), "Ausblenden");
    EXPECT_TRUE(panel->displayButton()->isChecked());
    EXPECT_TRUE(panel->opacitySlider()->isEnabled());
    EXPECT_TRUE(panel->previousButton()->isEnabled());
    EXPECT_FALSE(panel->nextButton()->isEnabled()); // the last entry: no wrap
    // Noted right before hiding, so that hiding has to ask for exactly one redraw.
    const int redraws = view->redraws;
    QTest::mouseClick(panel->displayButton(), Qt::LeftButton);
    EXPECT_EQ(displayed(), "<kein Bild>");
    EXPECT_FALSE(slot().used);
    EXPECT_EQ(view->redraws, redraws + 1);

    // A double click shows the entry (and selects it), a second one hides it.
    doubleClick(0);
    EXPECT_EQ(displayed(), QString::fromStdString(a));
    EXPECT_EQ(panel->nameEdit()->text(), QString::fromStdString(a));
    EXPECT_FALSE(panel->previousButton()->isEnabled());
    EXPECT_TRUE(panel->nextButton()->isEnabled());
    doubleClick(0);
    EXPECT_EQ(displayed(), "<kein Bild>");
    // Shown a third time, because the step with ">" starts from the displayed image and the second
    // double click had hidden it.
    doubleClick(0);
    // ">" steps down the list and selects what it shows.
    QTest::mouseClick(panel->nextButton(), Qt::LeftButton);
    EXPECT_EQ(displayed(), QString::fromStdString(b));
    EXPECT_EQ(panel->nameEdit()->text(), QString::fromStdString(b));
    QTest::mouseClick(panel->previousButton(), Qt::LeftButton);
    EXPECT_EQ(displayed(), QString::fromStdString(a));

    // "Hinfliegen": the selected image's centre.
    click(QStringLiteral("Hinfliegen"));
    ASSERT_EQ(view->flights.size(), 1u);
    // The view gets degrees, converted from UTM zone 32. The tolerance of 0.05 degrees is a few
    // kilometres, enough to notice swapped or unconverted coordinates.
    EXPECT_NEAR(view->flights[0].lat, 46.93, 0.05);
    EXPECT_NEAR(view->flights[0].lon, 10.31, 0.05);
}

TEST_F(OrthoImagePanel, OpacityAndRemoval)
{
    add(image("a.tif"));
    add(image("b.tif", 600160.0));
    // The second image is displayed first, since the opacity slider is disabled as long as nothing
    // is draped.
    doubleClick(1);
    QSlider* slider = panel->opacitySlider();
    slider->setFocus();
    // The key press goes through the slider's own handling, as a user's would. The slider counts
    // in percent: 80 becomes an opacity of 0.8.
    QTest::keyClick(slider, Qt::Key_PageDown);
    EXPECT_EQ(slider->value(), 80);
    EXPECT_FLOAT_EQ(slot().opacity, 0.8f);
    // Removing another entry keeps the draped image.
    select(0);
    click(QStringLiteral("- Bild"));
    EXPECT_EQ(entries().size(), 1);
    EXPECT_TRUE(slot().used);
    EXPECT_EQ(displayed(), dir.filePath("b.tif"));
    // Removing the draped one hides it; the slider keeps its place for the next.
    select(0);
    click(QStringLiteral("- Bild"));
    EXPECT_TRUE(entries().isEmpty());
    EXPECT_FALSE(slot().used);
    EXPECT_EQ(displayed(), "<kein Bild>");
    EXPECT_FALSE(slider->isEnabled());
    EXPECT_EQ(slider->value(), 80);
    // The slot keeps the opacity although it is no longer used, in step with the slider, so the
    // next image starts at 0.8 too.
    EXPECT_FLOAT_EQ(slot().opacity, 0.8f);
}

TEST_F(OrthoImagePanel, TheMatteGoesToTheDrapedImageNotTheSelectedOne)
{
    add(image("a.tif"));
    add(image("b.tif", 600160.0));
    // The double click also selects a, so b has to be selected afterwards to make the selected and
    // the draped image two different ones.
    doubleClick(0);
    select(1);
    ASSERT_NE(panel->matteBox(), nullptr);
    EXPECT_EQ(panel->matteButton()->text(), "#000000");
    // Checking the box (its title's check box) makes black transparent.
    panel->matteBox()->setChecked(true);
    // The matte colour is one number, 0xRRGGBB, with -1 for no matte. Black is therefore 0 and
    // must not be confused with "none".
    EXPECT_EQ(OrthoProjectedTextureOptions::instance().matteColour(), 0x000000);
    EXPECT_EQ(displayed(), dir.filePath("a.tif"));
    // The texture's image is fetched again after each change of the matte, since the change
    // reaches the pixels: three bytes each without a matte, four with alpha under one.
    const ImageBuffer* pixels = slot().texture->image();
    ASSERT_EQ(pixels->pixelType(), uint32_t(PIXEL_I8888));
    // Byte 3 is the alpha of pixel 0, byte 2 * 4 + 3 = 11 that of pixel 2. It also fixes the row
    // order: were row 0 the image's last line (y = 11), 11 / 2 = 5 would be odd and pixel 0 red.
    EXPECT_EQ(pixels->row(0)[3], 0); // black
    EXPECT_EQ(pixels->row(0)[2 * 4 + 3], 255); // red

    // Another colour through the colour dialog: red goes, black stays.
    colourAnswer = QColor(255, 0, 0);
    QTest::mouseClick(panel->matteButton(), Qt::LeftButton);
    EXPECT_EQ(panel->matteButton()->text(), "#ff0000");
    EXPECT_EQ(OrthoProjectedTextureOptions::instance().matteColour(), 0xFF0000);
    // The colour was changed with b selected; a is still the draped image.
    EXPECT_EQ(displayed(), dir.filePath("a.tif"));
    pixels = slot().texture->image();
    EXPECT_EQ(pixels->row(0)[3], 255);
    EXPECT_EQ(pixels->row(0)[2 * 4 + 3], 0);
    // Unchecked: no matte, the image as read.
    panel->matteBox()->setChecked(false);
    EXPECT_EQ(OrthoProjectedTextureOptions::instance().matteColour(), -1);
    EXPECT_EQ(slot().texture->image()->pixelType(), uint32_t(PIXEL_I888));
}

TEST_F(OrthoImagePanel, ListsWithRelativePathsAndFoldersOfImages)
{
    QDir(dir.path()).mkpath("maps/sub");
    image("maps/a.tif");
    image("maps/sub/b.tif", 600160.0);
    const QString listPath = dir.filePath("maps/bilder.list");
    {
        // The inner block closes the stream, so the list is completely on disk before the panel
        // reads it.
        std::ofstream list(listPath.toStdString());
        // A line ending in CR LF, an empty line and a path with blanks around it: the ending and
        // the blanks have to be stripped and the empty line skipped to get exactly two entries.
        list << "a.tif\r\n\n  sub/b.tif  \n";
    }
    answer = listPath;
    // From another working folder: the paths are the list's.
    const QString before = QDir::currentPath();
    // Neither path of the list exists below this folder, so they open only if they are resolved
    // against the list's own folder.
    QDir::setCurrent(QDir::tempPath());
    click(QStringLiteral("+ Liste"));
    // The working folder belongs to the whole process and is put back before the checks.
    QDir::setCurrent(before);
    EXPECT_EQ(dialogs.last(), "Liste mit georeferenzierten Bildern auswählen");
    EXPECT_EQ(entries(), (QStringList { dir.filePath("maps/a.tif"), dir.filePath("maps/sub/b.tif") }));
    EXPECT_TRUE(messages.empty());

    // A folder: its images, not its list, its notes or its sub-folder.
    std::ofstream(dir.filePath("maps/readme.txt").toStdString()) << "Karten\n";
    // A world file with the placement a.tif already has: pixels of 10 m and the centre of the
    // first pixel, 600000 + 5 and 5200000 - 5. Lying next to an image does not make it an entry.
    std::ofstream(dir.filePath("maps/a.tfw").toStdString()) << "10\n0\n0\n-10\n600005\n5199995\n";
    answer = dir.filePath("maps");
    click(QStringLiteral("+ Verzeichnis"));
    EXPECT_EQ(lastKind, FileDialogKind::Directory);
    EXPECT_EQ(dialogs.last(), "Verzeichnis mit georeferenzierten Bildern angeben");
    // The two entries of the list plus a.tif from the folder. It is in the list already and is
    // added a second time: entries are not merged by path.
    EXPECT_EQ(entries().size(), 3);
    EXPECT_EQ(entries().last(), dir.filePath("maps/a.tif"));
    EXPECT_EQ(panel->lastFolder(), dir.filePath("maps"));
    EXPECT_TRUE(messages.empty());
    // Cancelled dialogs change nothing.
    answer.clear();
    click(QStringLiteral("+ Verzeichnis"));
    click(QStringLiteral("+ Liste"));
    click(QStringLiteral("+ Bild"));
    EXPECT_EQ(entries().size(), 3);
    EXPECT_TRUE(messages.empty());
}

TEST_F(OrthoImagePanel, BadFilesAreNamedInOneMessageAndChangeNothing)
{
    add(image("good.tif"));
    doubleClick(0);
    const std::string text = dir.filePath("notes.tif").toStdString();
    std::ofstream(text) << "no raster\n";
    const std::string plain = dir.filePath("plain.tif").toStdString();
    // A readable raster without a geotransform and with projection 0, so it is refused for its
    // missing georeference and not for its pixels.
    ASSERT_TRUE(geotiffwriter::write(plain, 8, 8, 3, nullptr, 0, redBlack));
    const std::string far = image("far.tif", 700000.0);
    const std::string grey = image("grey.tif", 600000.0, 1);
    const std::string cut = dir.filePath("cut.tif").toStdString();
    // Larger than the other images, with three bands and a valid placement, so it can be added as
    // long as it is whole.
    ASSERT_TRUE(geotiffwriter::write(cut, 256, 256, 3, { 600000, 1, 0, 5200000, 0, -1 }, 32632, redBlack));
    // The terrain here: east of 600000 and west of 605000.
    panel->setCoverageTest([](const GeodCoordd& p) { return p.lon > 10.29 && p.lon < 10.36; });

    for (const std::string& bad : { text, plain, far }) {
        // Cleared for each file, so that the count of 1 belongs to this file alone.
        messages.clear();
        add(bad);
        ASSERT_EQ(messages.size(), 1u) << bad;
        EXPECT_EQ(messages[0].text, "Das Bild konnte nicht geöffnet werden.");
        EXPECT_TRUE(messages[0].details.contains(QString::fromStdString(bad))) << messages[0].details.toStdString();
        EXPECT_EQ(entries().size(), 1);
    }
    // far was the last of the loop, so the message still held is the one about the terrain.
    EXPECT_TRUE(messages[0].details.contains("lies off the terrain"));

    // Added, but not displayable: a grey image, and one cut short after it was added.
    add(grey);
    add(cut);
    // Shortened after adding: the entry exists, and the damage shows when displaying reads the
    // pixels.
    std::filesystem::resize_file(cut, std::filesystem::file_size(cut) / 3);
    ASSERT_EQ(entries().size(), 3);
    // Row 0 is good.tif, still draped; row 1 is the grey image and row 2 the shortened one.
    for (int row : { 1, 2 }) {
        messages.clear();
        doubleClick(row);
        ASSERT_EQ(messages.size(), 1u) << row;
        EXPECT_EQ(messages[0].text, "Das Bild konnte nicht angezeigt werden.");
        EXPECT_TRUE(messages[0].details.contains(entries()[row])) << messages[0].details.toStdString();
        // The draped image as before.
        EXPECT_EQ(displayed(), dir.filePath("good.tif"));
        EXPECT_TRUE(slot().used);
        EXPECT_EQ(slot().corners[0].x, 600000.0);
    }

    // A list with lines that do not open: the others are added, the bad
    // ones named in one message.
    const QString listPath = dir.filePath("mixed.txt");
    // The first line opens, the second names a file that does not exist, the third one that is no
    // raster.
    std::ofstream(listPath.toStdString()) << "good.tif\nmissing.tif\nnotes.tif\n";
    answer = listPath;
    messages.clear();
    click(QStringLiteral("+ Liste"));
    // Three entries before, and good.tif is added once more although it is already listed.
    EXPECT_EQ(entries().size(), 4);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].details.contains(dir.filePath("missing.tif")));
    EXPECT_TRUE(messages[0].details.contains(dir.filePath("notes.tif")));
    // A list that does not open.
    answer = dir.filePath("nolist.txt");
    messages.clear();
    click(QStringLiteral("+ Liste"));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "Die angegebene Datei konnte nicht geöffnet werden.");
    EXPECT_EQ(entries().size(), 4);
}

// The main window: the panel always, its tab only under the switch.
struct OrthoWindow {
    std::unique_ptr<MainWidget> window;
    OrthoView* view = nullptr;

    explicit OrthoWindow(const std::map<std::string, std::string>& keys)
    {
        uitest::freshConfiguration(keys);
        view = new OrthoView;
        window = std::make_unique<MainWidget>(uitest::application(), QStringLiteral("1.2.3"));
        auto* container = new QWidget(window->mainSplitter());
        view->setObjectName("MainTerrainEngine");
        window->setupEngine(view, container);
    }
};

TEST(OrthoImageTab, OnlyWithTheSwitchAndWiredToTheView)
{
    // Each value gets its own window, built from a fresh configuration and gone at the end of its
    // round.
    for (const char* value : { "0", "1" }) {
        OrthoWindow w(std::map<std::string, std::string> { { "AVAILABILITY/ORTHO_PROJECTED_TEXTURES", value } });
        OrthoProjectedTextureWidget* panel = w.window->orthoImages();
        ASSERT_NE(panel, nullptr);
        TabContainerWidget* tabs = w.window->explorerTabWidget();
        const int index = tabs->indexOf(panel);
        if (std::string(value) == "0") {
            // indexOf gives -1 for a widget that is in no tab: with the switch off the panel
            // exists but is not shown there.
            EXPECT_EQ(index, -1);
            continue;
        }
        ASSERT_GE(index, 0);
        EXPECT_EQ(tabs->tabText(index), "Georeferenzierte Bilder");
        // The signals are emitted directly, since the wiring made by the main window is tested
        // here and not the panel's buttons.
        Q_EMIT panel->needsUpdate();
        EXPECT_EQ(w.view->redraws, 1);
        Q_EMIT panel->flyToRequested(GeodCoordd(46.9, 10.3));
        // Only flyToCoordinates records a flight, so the signal has to arrive there and not at the
        // request with height and distance.
        ASSERT_EQ(w.view->flights.size(), 1u);
    }
}

} // namespace

#include "OrthoImagePanelTest.moc"
