// The tab "Ini-Generierung": made by the main window only under
// AVAILABILITY/INI_GENERATION_FUNCTION; used with real clicks and keys it
// gives the layer tree's entries and the icon parameters line for line,
// its icon boxes act on the icon render list at once, and "Speichern"
// replaces a file with exactly the text, or merges it into a scene file;
// a file that cannot be written is named in a message box and nothing is
// lost. Also the scene merge on its own.

#include "terrain/ui/IniGenerationWidget.h"

#include "engine/render/AbstractCamController.h"
#include "shapelib/SHPColor.h"
#include "shapelib/SHPListView.h"
#include "shapelib/SHPMultiIcon.h"
#include "shapelib/ShapeListViewDesignWriter.h"
#include "terrain/base/DialogHooks.h"
#include "terrain/base/FileDialogHook.h"
#include "terrain/ui/MainWidget.h"
#include "terrain/ui/SceneEntryMerge.h"
#include "terrain/ui/TabContainerWidget.h"
#include "tests/ReadOnlyFolder.h"

#include "UiTestSupport.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// Stands in for the camera controller and counts the redraw requests, so a test can tell that a
// changed value asked for a new frame.
class CountingController : public AbstractCamController {
public:
    void update() override { }
    void requestRedraw() override { ++redraws; }
    Camera* getCamera() override { return nullptr; }
    bool isActive() override { return false; }
    int redraws = 0;
};

// Binary mode keeps line ends as they are in the file, which the byte for byte comparisons need.
std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeFile(const std::string& path, const std::string& text)
{
    // The temporary stream is closed at the end of the statement, so the file is complete when the
    // function returns. An existing file is cut to the new text.
    std::ofstream(path, std::ios::binary) << text;
}

// Clicks a check box (or a checkable group box's title) as a hand does.
void click(QWidget* widget)
{
    if (auto* group = qobject_cast<QGroupBox*>(widget)) {
        // The title with its check mark sits at the top left; the middle of the group belongs to
        // its contents.
        QTest::mouseClick(group, Qt::LeftButton, {}, QPoint(12, 8));
        return;
    }
    // Aims at the indicator at the left edge. A check box wider than its label ignores clicks in
    // the empty part, which its centre could hit.
    QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(8, widget->height() / 2));
}

// Selects the spin box's text and types the value, then Return.
void typeInto(QAbstractSpinBox* box, const QString& text)
{
    // Ctrl+A selects the old text so that the first key typed replaces it, and Return commits the
    // entry.
    box->setFocus();
    QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(box, text);
    QTest::keyClick(box, Qt::Key_Return);
}

// The full text for the tree of the panel fixture. Checked and open entries are paths with a
// leading slash; order entries have none and carry the language code in the key. Numbering starts
// at the index base, 0 here. B is closed and therefore missing from the open items.
const char kPartExample[] = "# Selected items:\n"
                            "\n"
                            "SHAPE_ITEM_CHECKED_0 = /A\n"
                            "SHAPE_ITEM_CHECKED_1 = /A/B\n"
                            "\n"
                            "# Open items:\n"
                            "\n"
                            "SHAPE_ITEM_OPEN_0 = /A\n"
                            "\n"
                            "# Item order:\n"
                            "\n"
                            "SHAPE_TREE_ORDER_de_0 = A\n"
                            "SHAPE_TREE_ORDER_de_1 = A/B\n"
                            "\n"
                            "# Icon scale factor:\n"
                            "\n"
                            "ICON_RESCALE_FACTOR = 1\n"
                            "\n"
                            "# Icon snap distance. Allowed interval [1,inf]:\n"
                            "\n"
                            "ICON_SNAP_DISTANCE = 1\n"
                            "\n";

// The panel over a tree with the top-level group A (on, open) holding B
// (on, closed), shown on the display; the language code "de".
class IniGenerationPanel : public testing::Test {
protected:
    IniGenerationPanel()
    {
        uitest::freshConfiguration();
        // Language, scale and snap distance live outside the panel, so the old values are kept
        // here before the tests change them, and the destructor puts them back.
        m_language = INIFile::languageCode();
        INIFile::setLanguageCode("de");
        m_scale = shp::iconRescaleFactor();
        m_snap = shp::iconSnapDistance();
        tree = std::make_unique<shp::SHPListView>();
        a = new shp::SHPGroupItem(tree.get(), "A");
        b = new shp::SHPGroupItem(a, "B");
        b->setOn(true);
        a->setOn(true);
        a->setExpanded(true);
        panel = std::make_unique<IniGenerationWidget>(nullptr, tree.get(), &controller);
        panel->resize(420, 640);
        panel->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(panel.get()));
        // Takes the place of running a dialog: the title and text are noted and OK is the answer,
        // so no message box blocks the test waiting for a user.
        dialogHooks().runDialog = [this](QDialog& dialog) {
            auto* box = qobject_cast<QMessageBox*>(&dialog);
            messages << (box ? box->windowTitle() + ": " + box->text() : dialog.windowTitle());
            return int(QMessageBox::Ok);
        };
    }
    ~IniGenerationPanel() override
    {
        // Both hooks hold lambdas that use this object, so they must be gone before it is.
        dialogHooks().runDialog = nullptr;
        setFileDialogHook(nullptr);
        INIFile::setLanguageCode(m_language);
        shp::setIconRescaleFactor(m_scale);
        shp::setIconSnapDistance(m_snap);
    }
    // Clicks toggle, they do not set: a first call switches the three sections on, a second one
    // off again. Section 1 is the checked items, 2 the open items and 4 the item order.
    void checkAllSections()
    {
        for (unsigned section : { 1u, 2u, 4u })
            click(panel->sectionBox(section));
    }
    // The save dialog's answer.
    void answerSaveDialog(const QString& path)
    {
        // The path is captured by value because the hook outlives this call. Each request is noted
        // as kind, caption and filter, so a test can see whether and how the panel asked.
        setFileDialogHook([this, path](FileDialogKind kind, QWidget*, const QString& caption, const QString& filter) {
            asked << QString("%1|%2|%3").arg(kind == FileDialogKind::Save ? "save" : "other", caption, filter);
            return path;
        });
    }
    std::string text() const { return panel->textField()->toPlainText().toStdString(); }

    // The panel is given the controller and the tree. Members are destroyed in reverse order, so
    // both must be declared before the panel to outlive it.
    CountingController controller;
    std::unique_ptr<shp::SHPListView> tree;
    shp::SHPGroupItem* a = nullptr;
    shp::SHPGroupItem* b = nullptr;
    std::unique_ptr<IniGenerationWidget> panel;
    QStringList messages;
    QStringList asked;
    QTemporaryDir dir;

private:
    std::string m_language;
    double m_scale = 1.0;
    int m_snap = 1;
};

TEST_F(IniGenerationPanel, TheLayoutStartsAsSpecifiedAndTheExampleTreeGivesItsTextByteForByte)
{
    for (unsigned section : { 1u, 2u, 4u }) {
        EXPECT_FALSE(panel->sectionBox(section)->isChecked());
        EXPECT_EQ(panel->indexBaseBox(section)->value(), 0);
        EXPECT_EQ(panel->indexBaseBox(section)->maximum(), 10000);
        EXPECT_EQ(panel->indexBaseBox(section)->singleStep(), 20);
    }
    EXPECT_EQ(panel->sectionBox(1)->text(), "Selektierte Knoten");
    EXPECT_EQ(panel->sectionBox(4)->toolTip(), QString::fromUtf8("Erzeugt Einträge für: SHAPE_TREE_ORDER"));
    EXPECT_TRUE(panel->iconGroup()->isCheckable() && panel->iconGroup()->isChecked());
    EXPECT_EQ(panel->iconGroup()->title(), "Icon Parameter");
    EXPECT_TRUE(panel->fileLabel()->text().isEmpty());

    checkAllSections();
    QTest::mouseClick(panel->generateButton(), Qt::LeftButton);
    // Compares the whole text, so blank lines and the order of the sections count too.
    EXPECT_EQ(text(), kPartExample);
    uitest::savePicture(panel->grab().toImage(), "IniGenerationPanel_example");

    // An index base of 5 for the checked items, typed in.
    typeInto(panel->indexBaseBox(1), "5");
    QTest::mouseClick(panel->generateButton(), Qt::LeftButton);
    // Searching backwards from position 0 can match just the start, so this tests that the text
    // begins with the expected lines. With base 5, A gets index 5 and B index 6.
    EXPECT_EQ(
        text().rfind("# Selected items:\n\nSHAPE_ITEM_CHECKED_5 = /A\nSHAPE_ITEM_CHECKED_6 = /A/B\n\n# Open", 0), 0u)
        << text();

    // Nothing chosen and the icon group off: no text at all.
    checkAllSections();
    // The icon parameters are on from the start and would otherwise still be written.
    click(panel->iconGroup());
    ASSERT_FALSE(panel->iconGroup()->isChecked());
    QTest::mouseClick(panel->generateButton(), Qt::LeftButton);
    EXPECT_EQ(text(), "");
}

TEST_F(IniGenerationPanel, TheIconBoxesActOnTheViewAtOnceAndAreWrittenAsTyped)
{
    // Typed as the user types them, with the box's decimal separator.
    const struct {
        const char* typed;
        bool scale;
        // What the box shows and what the view uses can differ: 2.9 stays in the box and in the
        // text, while the snap grid takes the whole number 2.
        double boxValue;
        double factor; // scale: the rescale factor after typing
        int snap; // snap: the grid after typing
        const char* entry;
    } cases[] = {
        { "2.9", false, 2.9, 0, 2, "ICON_SNAP_DISTANCE = 2.9" },
        { "250", false, 250, 0, 250, "ICON_SNAP_DISTANCE = 250" },
        { "0.5", true, 0.5, 0.5, 0, "ICON_RESCALE_FACTOR = 0.5" },
        { "150", true, 150, 150, 0, "ICON_RESCALE_FACTOR = 150" },
        // A negative scale is refused: the box keeps its value.
        { "-3", true, 150, 150, 0, "ICON_RESCALE_FACTOR = 150" },
    };
    // The rows build on each other: the refused -3 must leave the 150 that the row before it
    // typed.
    for (const auto& c : cases) {
        QDoubleSpinBox* box = c.scale ? panel->iconScaleBox() : panel->snapDistanceBox();
        const int before = controller.redraws;
        const double old = box->value();
        // The table uses a point; a locale with a decimal comma needs "2,9" typed instead.
        typeInto(box, QString::fromLatin1(c.typed).replace('.', box->locale().decimalPoint()));
        EXPECT_DOUBLE_EQ(box->value(), c.boxValue) << c.typed;
        if (c.scale)
            EXPECT_DOUBLE_EQ(shp::iconRescaleFactor(), c.factor) << c.typed;
        else
            EXPECT_EQ(shp::iconSnapDistance(), c.snap) << c.typed;
        // Every change asks for a frame.
        if (box->value() != old) {
            // At least one more request, not exactly one, as typing "250" may pass through 2 and
            // 25. The refused value changes nothing and is not checked.
            EXPECT_GT(controller.redraws, before) << c.typed;
        }
        QTest::mouseClick(panel->generateButton(), Qt::LeftButton);
        // The added line end makes the match cover the whole value, so "1500" could not pass for
        // "150".
        EXPECT_NE(text().find(std::string(c.entry) + "\n"), std::string::npos) << c.typed << "\n" << text();
    }
    EXPECT_EQ(panel->iconScaleBox()->minimum(), 0.0);
    EXPECT_EQ(panel->snapDistanceBox()->minimum(), 1.0);
}

TEST_F(IniGenerationPanel, SavingReplacesAFileWithExactlyTheTextAndMergesIntoAScene)
{
    checkAllSections();
    const std::string plain = dir.filePath("layout.ini").toStdString();
    // Longer than the new text of about 300 characters, so a file overwritten without being cut
    // would show a leftover tail.
    writeFile(plain, std::string(500, '#') + "\nold content longer than the new text\n");
    answerSaveDialog(QString::fromStdString(plain));
    // No file chosen yet: "Speichern" asks first.
    QTest::mouseClick(panel->saveButton(), Qt::LeftButton);
    EXPECT_EQ(asked, QStringList { "save||Konfigurationsdatei (*.ini)" });
    EXPECT_EQ(panel->fileLabel()->text().toStdString(), plain);
    // The generate button was not clicked in this test, so saving has to produce the text itself.
    EXPECT_EQ(readFile(plain), kPartExample);
    EXPECT_TRUE(messages.isEmpty()) << messages.join("; ").toStdString();

    // A scene keeps everything else; its own entries of the keys give way.
    const std::string scene = dir.filePath("copy.tq3d").toStdString();
    // The checked entries and the snap distance at the top are to be replaced. The open entry
    // stands inside a section, where the same key means something else and must stay.
    writeFile(scene,
        "# My scene\n"
        "#!include demo.tq3d\n"
        "SHAPEFILE_0 = pois.shp\n"
        "SHAPE_ITEM_CHECKED_0 = /Old\n"
        "SHAPE_ITEM_CHECKED_1 = /Older\n"
        "ICON_SNAP_DISTANCE = 7\n"
        "[AVAILABILITY]\n"
        "INI_GENERATION_FUNCTION = 1\n"
        "SHAPE_ITEM_OPEN_0 = in a section, kept\n");
    answerSaveDialog(QString::fromStdString(scene));
    QTest::mouseClick(panel->chooseFileButton(), Qt::LeftButton);
    EXPECT_EQ(panel->fileLabel()->text().toStdString(), scene);
    // Switches open items and item order off again, leaving the checked items and the icon
    // parameters for the scene.
    click(panel->sectionBox(2));
    click(panel->sectionBox(4));
    QTest::mouseClick(panel->saveButton(), Qt::LeftButton);
    const std::string merged = readFile(scene);
    // The new block goes before the first section header; placed after it, its keys would belong
    // to [AVAILABILITY].
    EXPECT_EQ(merged,
        "# My scene\n"
        "#!include demo.tq3d\n"
        "SHAPEFILE_0 = pois.shp\n"
        "\n"
        "# Selected items:\n\n"
        "SHAPE_ITEM_CHECKED_0 = /A\nSHAPE_ITEM_CHECKED_1 = /A/B\n\n"
        "# Icon scale factor:\n\nICON_RESCALE_FACTOR = 1\n\n"
        "# Icon snap distance. Allowed interval [1,inf]:\n\nICON_SNAP_DISTANCE = 1\n\n"
        "[AVAILABILITY]\n"
        "INI_GENERATION_FUNCTION = 1\n"
        "SHAPE_ITEM_OPEN_0 = in a section, kept\n");
    // Saving again after a change: the earlier block gives way as a whole.
    b->setOn(false);
    // A follows its only child and goes off as well. No checked entry is left, so the next save
    // writes that heading with nothing below it.
    ASSERT_EQ(a->state(), shp::SHPListItem::Off);
    QTest::mouseClick(panel->saveButton(), Qt::LeftButton);
    EXPECT_EQ(readFile(scene),
        "# My scene\n"
        "#!include demo.tq3d\n"
        "SHAPEFILE_0 = pois.shp\n"
        "\n"
        "# Selected items:\n\n\n"
        "# Icon scale factor:\n\nICON_RESCALE_FACTOR = 1\n\n"
        "# Icon snap distance. Allowed interval [1,inf]:\n\nICON_SNAP_DISTANCE = 1\n\n"
        "[AVAILABILITY]\n"
        "INI_GENERATION_FUNCTION = 1\n"
        "SHAPE_ITEM_OPEN_0 = in a section, kept\n");
    EXPECT_TRUE(messages.isEmpty()) << messages.join("; ").toStdString();
}

TEST_F(IniGenerationPanel, AFileThatCannotBeWrittenIsNamedAndNothingIsLost)
{
    // Called once, outside the loop, because a second call would switch the sections off.
    checkAllSections();
    fs::create_directories(dir.filePath("locked").toStdString());
    const std::string locked = dir.filePath("locked/scene.tq3d").toStdString();
    const std::string old = "TERRAIN_NAME = demo\nSHAPEFILE_0 = pois.shp\n";
    // The old file has to be written before its folder is made read-only below.
    writeFile(locked, old);
    const std::string containerScene = dir.filePath("container.tq3d").toStdString();
    // The length of 15 keeps the zero bytes; without it the string would end after the first four
    // characters.
    const std::string container = std::string("CMPM\0\0\x01\x02 config", 15);
    writeFile(containerScene, container);
    // A local object, so it goes out of scope before the fixture's temporary folder is removed.
    testsupport::ReadOnlyFolder readOnly(dir.filePath("locked").toStdString());
    const struct {
        const char* what;
        std::string path;
        bool needsReadOnly;
    } cases[] = {
        { "read-only folder", locked, true },
        { "vanished folder", dir.filePath("gone/layout.ini").toStdString(), false },
        { "a scene in a container", containerScene, false },
    };
    for (const auto& c : cases) {
        // Where the folder could not be made read-only, saving would succeed and the case would
        // prove nothing.
        if (c.needsReadOnly && !readOnly.active())
            continue;
        messages.clear();
        // Emptied so that the text found after the failed save must come from this round.
        panel->textField()->clear();
        answerSaveDialog(QString::fromStdString(c.path));
        QTest::mouseClick(panel->chooseFileButton(), Qt::LeftButton);
        QTest::mouseClick(panel->saveButton(), Qt::LeftButton);
        // ASSERT, because the lines below read the first message.
        ASSERT_EQ(messages.size(), 1) << c.what;
        EXPECT_TRUE(messages[0].startsWith("Ini-Generierung: ")) << messages[0].toStdString();
        EXPECT_TRUE(messages[0].contains(QString::fromStdString(c.path))) << messages[0].toStdString();
        // The text stands in the panel for copying.
        EXPECT_EQ(text(), kPartExample) << c.what;
    }
    // The old contents survive the failed saves, and the missing folder is not created along the
    // way.
    EXPECT_EQ(readFile(locked), old);
    EXPECT_EQ(readFile(containerScene), container);
    EXPECT_FALSE(fs::exists(dir.filePath("gone").toStdString()));
}

TEST(IniGenerationTab, OnlyWithTheSwitchAndRightAfterThePlaces)
{
    // A null value stands for a key that is not set at all, which must act like "0".
    const struct {
        const char* value;
        bool made;
    } cases[] = { { nullptr, false }, { "0", false }, { "1", true } };
    for (const auto& c : cases) {
        std::map<std::string, std::string> keys;
        if (c.value)
            keys["AVAILABILITY/INI_GENERATION_FUNCTION"] = c.value;
        uitest::freshConfiguration(keys);
        auto* view = new QWidget;
        view->setObjectName("MainTerrainEngine");
        MainWidget window(uitest::application(), QStringLiteral("1.2.3"));
        auto* container = new QWidget(window.mainSplitter());
        window.setupEngine(view, container);
        TabContainerWidget* tabs = window.explorerTabWidget();
        EXPECT_EQ(window.iniGeneration() != nullptr, c.made) << (c.value ? c.value : "unset");
        // Without the tab there is no index to check.
        if (!c.made)
            continue;
        const int index = tabs->indexOf(window.iniGeneration());
        // Index 1 puts the tab directly behind the places tab, which stays at 0.
        EXPECT_EQ(index, 1);
        EXPECT_EQ(tabs->tabText(index), "Ini-Generierung");
        EXPECT_EQ(tabs->tabText(0), "Orte entdecken");
    }
}

TEST(SceneEntryMerge, TheSceneKeepsItsOtherLinesAndItsEntriesOfTheKeysGiveWay)
{
    SceneEntryKeys keys;
    // Each list is a key prefix with the first index to replace: L gives way from 0 on, M from 5
    // on, so M_4 stays.
    keys.lists = { { "L", 0 }, { "M", 5 } };
    keys.singles = { "S" };
    keys.headings = { "Heading:" };
    const std::string block = "# Heading:\n\nL_0 = new\n\nS = 2\n\n";
    // The scenes cover the borders of the rule: "L = kept" has no index and LX_0 is another key,
    // so both stay, while M_123456789012 goes although its index does not fit into 32 bits. A last
    // line without a line end is handled too, an empty scene gets no blank line in front, and the
    // block takes over \r\n from a scene that uses it.
    const struct {
        const char* what;
        std::string scene;
        std::string merged;
    } cases[] = {
        { "empty scene", "", block },
        { "root entries only, no line end", "A = 1\nL_3 = old", "A = 1\n\n" + block },
        { "before the first section", "A = 1\n[SEC]\nL_0 = kept\nS = kept\n",
            "A = 1\n\n" + block + "[SEC]\nL_0 = kept\nS = kept\n" },
        { "a [GLOBAL] section counts as the root",
            "A = 1\n[SEC]\nX = 1\n[GLOBAL]\nS = 9\nL_12 = old\nL = kept\nLX_0 = kept\n",
            "A = 1\n\n" + block + "[SEC]\nX = 1\n[GLOBAL]\nL = kept\nLX_0 = kept\n" },
        { "below the first index stays", "M_4 = kept\nM_5 = old\nM_123456789012 = old\n", "M_4 = kept\n\n" + block },
        { "an earlier block goes as a whole",
            "A = 1\n\n# Heading:\n\nL_0 = older\nL_1 = older\n\nS = 1\n\n# Mine\nB = 2\n",
            "A = 1\n\n# Mine\nB = 2\n\n" + block },
        { "line ends of the scene", "A = 1\r\nS = 3\r\n[SEC]\r\n",
            "A = 1\r\n\r\n# Heading:\r\n\r\nL_0 = new\r\n\r\nS = 2\r\n\r\n[SEC]\r\n" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(mergeSceneEntries(c.scene, block, keys), c.merged) << c.what;
    EXPECT_TRUE(isPlainSceneText("A = 1\n"));
    // The explicit length keeps the zero byte in the string; otherwise just "PK" would be tested.
    EXPECT_FALSE(isPlainSceneText(std::string("PK\0\x03", 4)));
}

} // namespace
