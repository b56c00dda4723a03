// The add dialog of the panel "Projezierte Luftbilder" and the add flow
// behind "+ Bild" and "+ Liste", driven with real clicks and keys: each
// mode enables only its widgets; the buttons preselect their modes; one
// table of runs (camera lists in the search folder or beside the list,
// image types split at ", " and "|", the inner parameters on and off, an
// edited projection, a camera file, a typed record) and one table of
// failures (no terrain, a list or file that cannot be read, a missing or
// unreadable image), each told in a message naming the photograph or the
// file while the photographs added before stay.
#include "engine/imagery/CameraModel.h"
#include "engine/imagery/Photograph.h"
#include "engine/imagery/ProjectedTexture.h"
#include "engine/imagery/ProjectedTextureRenderStage.h"
#include "engine/gl/ProjectedTextureOptions.h"
#include "terrain/base/DialogHooks.h"
#include "terrain/base/FileDialogHook.h"
#include "terrain/imagery/AddProjectedTextureDialog.h"
#include "terrain/imagery/ProjectedTextureWidget.h"
#include "terrain/widget/ItemManagerWidget.h"
#include "terrain/widget/TerrainEngineWidget.h"

#include "UiTestSupport.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QFileInfo>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace addphotographs {

// The terrain in these tests reports zone 32; zone 33 is typed into the dialog by one case only.
// The same easting and northing read in neighbouring zones lie hundreds of kilometres apart, so a
// photograph placed with the wrong string is easy to tell.
const char* const kUtm32 = "+proj=utm +zone=32 +datum=WGS84 +units=m +no_defs";
const char* const kUtm33 = "+proj=utm +zone=33 +datum=WGS84 +units=m +no_defs";

// A message box copied when it was asked to run, so that a test can read its texts after the box
// is gone.
struct Message {
    QString text;
    QString details;
};

// What the user does in the dialog.
struct Answer {
    // Kept as an int and cast back to Mode in answerDialog(). With CameraList as the default, the
    // list cases need to set little more than cameraList.
    int mode = AddProjectedTextureDialog::CameraList; // the mode button clicked
    QString listType = QStringLiteral("BINGO");
    // While this is empty, listType is not chosen either: answerDialog() then leaves both widgets
    // as the dialog opened them.
    QString cameraList; // typed
    QString cameraFile;
    QString definitionLine;
    QString imageTypes; // typed over the default when not empty
    QString projection; // typed over the terrain's when not empty
    // The final state of the group's check box, set after definitionFile is typed. A path with
    // this false tests that a file named but not switched on has no effect.
    bool innerParameters = false;
    QString definitionFile; // typed even when the group stays unchecked
    bool accept = true;
};

// Replaces the text with key events instead of setText(), so the field has to be enabled: a
// disabled widget drops the keys and the old text would stay.
void retype(QLineEdit* field, const QString& text)
{
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Delete);
    QTest::keyClicks(field, text);
}

// Void, because ASSERT_* can only return from a void function. A failed ASSERT leaves this helper
// alone, while the caller runs on in a test already marked as failed.
void click(QAbstractButton* button)
{
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(button->isVisible() && button->isEnabled()) << button->text().toStdString();
    // A radio button takes clicks on its circle and its text, not on the
    // rest of its row.
    if (qobject_cast<QRadioButton*>(button))
        QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(8, button->height() / 2));
    else
        QTest::mouseClick(button, Qt::LeftButton);
}

// Chooses the entry of a combo box with the keyboard.
void choose(QComboBox* box, const QString& text)
{
    // Goes to the first entry before searching, since the walk below only moves down and would
    // miss entries above the current one.
    box->setFocus();
    while (box->currentIndex() > 0)
        QTest::keyClick(box, Qt::Key_Up);
    // At most count() steps, so a text that is not in the box ends in the failed ASSERT below and
    // not in an endless loop.
    for (int i = 0; i < box->count() && box->currentText() != text; ++i)
        QTest::keyClick(box, Qt::Key_Down);
    ASSERT_EQ(box->currentText(), text);
}

// Runs the panel without anyone at the screen. A test fills answer, clicks a button of the panel,
// and the dialogs opened by that click come to answerDialog() through the runDialog hook, inside
// the click itself. When click() returns, the flow is over and messages, dialogs, redraws, the
// list and the render stage can be checked. The options and the stage are shared instances that
// outlive a single test.
class AddPhotographs : public testing::Test {
protected:
    void SetUp() override
    {
        uitest::freshConfiguration();
        // Reset before the panel is built and again in TearDown(), since this instance is shared
        // by the tests of the process.
        ProjectedTextureOptions::instance().reset();
        ASSERT_TRUE(dir.isValid());
        root = dir.path().toStdString();
        std::filesystem::create_directories(root + "/search");
        std::filesystem::create_directories(root + "/lists");
        // The hook holds this fixture's address, which is why TearDown() has to clear it.
        dialogHooks().runDialog = [this](QDialog& dialog) { return answerDialog(dialog); };
        view = std::make_unique<TerrainEngineWidget>(nullptr, "MainTerrainEngine");
        // The panel gets a raw pointer to the view, so the view is made first and released last.
        panel = std::make_unique<ProjectedTextureWidget>(view.get(), &ProjectedTextureRenderStage::instance());
        // Stands in for a loaded terrain. The failure test swaps it for nullptr to have none.
        panel->setProjectionSource([] { return std::string(kUtm32); });
        QObject::connect(panel.get(), &ProjectedTextureWidget::needsUpdate, [this] { ++redraws; });
        panel->searchPathEdit()->setText(QString::fromStdString(root + "/search"));
        panel->resize(460, 900);
        panel->show();
        // click() demands visible buttons, so the panel has to be on the screen before a test
        // starts.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(panel.get()));
    }
    // The panel goes before the view it points to. The hooks go too: they capture this fixture or
    // a local variable of a test, and both end with the test.
    void TearDown() override
    {
        panel.reset();
        view.reset();
        dialogHooks().runDialog = nullptr;
        setFileDialogHook(nullptr);
        ProjectedTextureOptions::instance().reset();
    }

    // Takes the place of running the dialog modally and returns what that would have returned.
    // Message boxes are recorded and answered with Ok; any other dialog has to be the add dialog,
    // which is filled in from answer and closed with one of its buttons.
    int answerDialog(QDialog& dialog)
    {
        if (auto* box = qobject_cast<QMessageBox*>(&dialog)) {
            messages.push_back({ box->text(), box->informativeText() });
            return int(QMessageBox::Ok);
        }
        auto* add = qobject_cast<AddProjectedTextureDialog*>(&dialog);
        EXPECT_NE(add, nullptr);
        // EXPECT_NE does not return, and ASSERT_NE cannot be used in a function with a result, so
        // the null case is left by hand.
        if (!add)
            return QDialog::Rejected;
        ++dialogs;
        // The mode and the projection are noted before anything is clicked or typed: they are what
        // the panel offered, not what the answer made of it.
        offeredMode = add->mode();
        offeredProjection = add->projectionEdit()->text();
        if (inspect)
            inspect(*add);
        add->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(add));
        // The mode comes first, because the fields of the other modes are disabled and would not
        // take the keys typed below.
        click(add->modeButton(AddProjectedTextureDialog::Mode(answer.mode)));
        if (!answer.imageTypes.isEmpty())
            retype(add->imageTypesEdit(), answer.imageTypes);
        if (!answer.projection.isEmpty())
            retype(add->projectionEdit(), answer.projection);
        if (!answer.cameraList.isEmpty()) {
            // Chosen for camera lists only, as the box belongs to that mode.
            choose(add->listTypeBox(), answer.listType);
            retype(add->cameraListEdit(), answer.cameraList);
        }
        if (!answer.cameraFile.isEmpty())
            retype(add->cameraFileEdit(), answer.cameraFile);
        if (!answer.definitionLine.isEmpty())
            retype(add->definitionLineEdit(), answer.definitionLine);
        if (!answer.definitionFile.isEmpty()) {
            // The field takes keys only while its group is checked. The group is therefore checked
            // for the typing, and the state the answer asks for is set afterwards.
            add->innerParametersGroup()->setChecked(true);
            retype(add->definitionFileEdit(), answer.definitionFile);
        }
        add->innerParametersGroup()->setChecked(answer.innerParameters);
        // The button closes the dialog and so settles the result that is returned next.
        click(answer.accept ? add->loadButton() : add->cancelButton());
        return add->result();
    }

    std::string file(const std::string& name) const { return root + "/" + name; }
    // The stream is a temporary, closed at the end of the statement, so the file is complete on
    // return. Its folder has to exist: SetUp() makes search and lists.
    void write(const std::string& name, const std::string& text) const { std::ofstream(file(name)) << text; }
    // A small 3-band JPEG.
    void image(const std::string& name, int width = 64) const
    {
        // The height is the same for each picture; the width is what a test reads back to learn
        // which of two files was loaded.
        QImage picture(width, 48, QImage::Format_RGB888);
        picture.fill(QColor(90, 140, 60));
        // The format is given and not taken from the name, so a file called .tif holds JPEG data
        // as well.
        ASSERT_TRUE(picture.save(QString::fromStdString(file(name)), "JPG"));
    }
    // Three exposures looking down on the relief from 3000 m.
    void bingoList(const std::string& name) const
    {
        // The leading 32 of the easting is the zone: 32600000 is expected at 600000 in the
        // projection. The three stand 1000 m apart, at 600000, 601000 and 602000.
        write(name,
            "ORIA photo_1 32600000 5205000 3000 0 0 0\n"
            "ORIA photo_2 32601000 5205000 3000 0 0 0\n"
            "ORIA photo_3 32602000 5205000 3000 0 0 0\n");
    }

    QListWidget* list() const { return panel->itemManager()->list(); }
    // The entries name the photographs' image files: their names without
    // folder and extension.
    std::vector<std::string> entries() const
    {
        // Items carry a path, so "<root>/search/photo_1.jpg" becomes "photo_1".
        std::vector<std::string> names;
        for (int i = 0; i < list()->count(); ++i)
            names.push_back(QFileInfo(list()->item(i)->text()).completeBaseName().toStdString());
        return names;
    }
    std::vector<ProjectedTexture::ptr> added() const { return panel->itemManager()->allItems(); }
    // Takes a photograph out of the manager and off the stage, which keeps its own collection;
    // left there, it would spoil the next case's count of staged textures. The id is looked up
    // first, while the manager still knows the texture.
    void remove(const ProjectedTexture::ptr& texture) const
    {
        const int id = panel->itemManager()->getId(texture);
        panel->itemManager()->removeItemById(id);
        panel->itemManager()->eraseId(id);
        ProjectedTextureRenderStage::instance().removeProjectedTexture(texture);
    }

    // Declared before the other members and so destroyed after them; its destructor deletes the
    // folder with all test files.
    QTemporaryDir dir;
    std::string root;
    std::unique_ptr<TerrainEngineWidget> view;
    std::unique_ptr<ProjectedTextureWidget> panel;
    Answer answer;
    // Called when set, before the dialog is shown or changed, so it sees the dialog as the panel
    // opened it.
    std::function<void(AddProjectedTextureDialog&)> inspect;
    std::vector<Message> messages;
    // Add dialogs only; message boxes are counted by messages.
    int dialogs = 0;
    int redraws = 0;
    int offeredMode = -1;
    QString offeredProjection;
};

// Opens the dialog in each of the three modes and clicks through all three every time. That covers
// nine steps, among them clicks on a button already checked, which must leave the mode as it is.
TEST_F(AddPhotographs, EachModeEnablesOnlyItsWidgets)
{
    const AddProjectedTextureDialog::Mode modes[]
        = { AddProjectedTextureDialog::CameraDefinition, AddProjectedTextureDialog::CameraFiles,
              AddProjectedTextureDialog::CameraList };
    for (AddProjectedTextureDialog::Mode start : modes) {
        AddProjectedTextureDialog dialog(panel.get(), start);
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        EXPECT_TRUE(dialog.windowTitle().isEmpty());
        EXPECT_EQ(dialog.cameraTypeBox()->count(), 5);
        // The same name heads the section of the definition file in WhatTheDialogNamesIsAdded and
        // picks the built-in camera there.
        EXPECT_EQ(dialog.cameraTypeBox()->currentText(), "UltraCam D");
        EXPECT_EQ(dialog.listTypeBox()->itemText(3), "BSF Camera List");
        EXPECT_EQ(dialog.imageTypesEdit()->text(), "tif;tiff;jpg;jpeg");
        EXPECT_TRUE(dialog.loadButton()->isDefault());
        EXPECT_FALSE(dialog.innerParametersChecked());
        EXPECT_FALSE(dialog.definitionFileEdit()->isEnabled()) << "unchecked, its contents disabled";
        for (AddProjectedTextureDialog::Mode now : modes) {
            click(dialog.modeButton(now));
            EXPECT_EQ(dialog.mode(), now);
            for (AddProjectedTextureDialog::Mode m : modes) {
                EXPECT_EQ(dialog.modeButton(m)->isChecked(), m == now);
                EXPECT_EQ(dialog.modeButton(m)->font().weight(), 75);
                for (QWidget* widget : dialog.modeWidgets(m))
                    EXPECT_EQ(widget->isEnabled(), m == now) << "mode " << m << " when " << now << " is checked";
            }
            // Camera type and projection belong to no single mode and stay usable in each.
            EXPECT_TRUE(dialog.cameraTypeBox()->isEnabled() && dialog.projectionEdit()->isEnabled());
        }
        // Makes sure the loop above had something to check: with an empty list of widgets it would
        // pass without a single comparison.
        EXPECT_EQ(dialog.modeWidgets(AddProjectedTextureDialog::CameraList).size(), 5u);
        dialog.innerParametersGroup()->setChecked(true);
        EXPECT_TRUE(dialog.definitionFileEdit()->isEnabled());
    }

    // The browse buttons fill their fields from the file dialog.
    std::vector<QString> captions;
    // Answers every browse button with the same path and notes caption and filter, which are
    // compared at the end in the order of the three calls.
    setFileDialogHook([&captions](FileDialogKind kind, QWidget*, const QString& caption, const QString& filter) {
        EXPECT_EQ(kind, FileDialogKind::Open);
        captions.push_back(caption + " " + filter);
        // The blank and the umlaut are there on purpose: the path has to survive the field and the
        // conversion to a std::string.
        return QStringLiteral("/data/flight 12/Liste ä.txt");
    });
    AddProjectedTextureDialog dialog(panel.get(), AddProjectedTextureDialog::CameraList);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    dialog.browseCameraListFile();
    EXPECT_EQ(dialog.cameraListEdit()->text(), "/data/flight 12/Liste ä.txt");
    EXPECT_EQ(dialog.cameraList(), std::string("/data/flight 12/Liste ä.txt")) << "the local 8-bit encoding";
    dialog.browseCameraFile();
    dialog.browseCameraDefinitionFile();
    EXPECT_EQ(captions,
        (std::vector<QString> { "Kameraliste öffnen Alle Dateien (*.*)", "Kameradatei öffnen Alle Dateien (*.*)",
            "Kameradefinition öffnen Kameradefinitionen (*.ini)" }));
}

// Both ways into the dialog, each left with Cancel. The checks after the loop cover both rounds
// together: no entry, no redraw, no message.
TEST_F(AddPhotographs, TheButtonsPreselectTheirModesAndCancellingChangesNothing)
{
    answer.accept = false;
    const std::pair<const char*, int> buttons[]
        = { { "+ Liste", AddProjectedTextureDialog::CameraList }, { "+ Bild", AddProjectedTextureDialog::CameraDefinition } };
    for (const auto& [text, mode] : buttons) {
        answer.mode = mode;
        // The mode is copied into a variable of the lambda's own, because a structured binding
        // cannot be captured by name before C++20. The check has to sit in inspect: later
        // answerDialog() clicks the mode button itself, which would hide a wrong preselection.
        inspect = [mode = mode](AddProjectedTextureDialog& dialog) {
            EXPECT_TRUE(dialog.modeButton(AddProjectedTextureDialog::Mode(mode))->isChecked());
            for (QWidget* widget : dialog.modeWidgets(AddProjectedTextureDialog::Mode(mode)))
                EXPECT_TRUE(widget->isEnabled());
        };
        const int before = dialogs;
        click(panel->managerButton(QString::fromUtf8(text)));
        EXPECT_EQ(dialogs, before + 1) << text;
        EXPECT_EQ(offeredMode, mode) << text;
        EXPECT_EQ(offeredProjection, kUtm32) << "the terrain's coordinate system";
    }
    EXPECT_EQ(list()->count(), 0);
    EXPECT_EQ(redraws, 0);
    EXPECT_TRUE(messages.empty());
}

// One table of successful runs through a single panel. The files are written once; each case
// removes the photographs of the one before, gives its answer, clicks and compares entries,
// messages, check boxes and the stage.
TEST_F(AddPhotographs, WhatTheDialogNamesIsAdded)
{
    bingoList("lists/flight.txt");
    for (const char* name : { "search/photo_1.jpg", "search/photo_2.jpg", "search/photo_3.jpg", "lists/beside.jpg",
             "search/both.jpg", "search/IMG_0815.jpg", "search/typed.jpg" })
        image(name);
    // Half as wide: told apart from the jpg.
    image("search/both.tif", 32);
    // Its image lies only in lists, next to this file, so it can only be found beside the list.
    write("lists/beside.txt", "ORIA beside 32600000 5205000 3000 0 0 0\n");
    // both exists as a jpg 64 wide and a tif 32 wide, both in the search folder, so the order of
    // the image types decides which one is taken.
    write("lists/both.txt", "ORIA both 32600000 5205000 3000 0 0 0\n");
    // With a sensor 100 wide and a focal length of 50 the right edge lies at 100 / 2 / 50 = 1.0.
    // The built-in camera gives 103.5 / 2 / 101.4, about 0.51, so the two cannot be confused.
    write("focal50.ini", "[UltraCam D]\nfocalWidth = 100\nfocalHeight = 60\nrotAngle = 0\nprincipalPointX = 0\n"
                         "principalPointY = 0\nfocalLength = 50\n");
    // The principal point 5000, 3500 is the middle of the 10000 x 7000 image. The photograph is
    // expected under the name IMG_0815, the file's name without "_param".
    write("lists/IMG_0815_param.txt",
        "camera.A = [10000 0 5000; 0 10000 3500; 0 0 1]\ncamera.width = 10000\ncamera.height = 7000\n"
        "camera.R = [1 0 0; 0 1 0; 0 0 1]\ncamera.T = [600000; 5205000; 3000]\n");

    // The right edge of the image at distance 1: half the sensor width over
    // the focal length.
    auto frustumRight = [](const ProjectedTexture::ptr& texture) {
        // Any other kind of texture gives 0.0, which matches neither expected value, so the
        // comparison fails instead of reading through a null pointer.
        const auto* projection = dynamic_cast<const projected_texture_detail::GenericProjection*>(texture.get());
        return projection ? projection->frustum()[1] : 0.0;
    };
    auto imageWidth = [](const ProjectedTexture::ptr& texture) {
        int width = 0, height = 0;
        texture->getImageSize(width, height);
        return width;
    };
    struct Case {
        const char* what;
        Answer answer;
        std::vector<std::string> names;
        // Further checks on the added photographs, in list order; null when the names say enough.
        std::function<void(const std::vector<ProjectedTexture::ptr>&)> check;
    };
    // The list cases start as copies of this one and change one thing each, so a failure points at
    // that one thing.
    Answer flight;
    flight.cameraList = QString::fromStdString(file("lists/flight.txt"));
    Answer beside = flight;
    beside.cameraList = QString::fromStdString(file("lists/beside.txt"));
    Answer comma = flight, bar = flight;
    comma.cameraList = bar.cameraList = QString::fromStdString(file("lists/both.txt"));
    comma.imageTypes = QStringLiteral("jpg, tif");
    bar.imageTypes = QStringLiteral("jpg|tif");
    Answer unchecked = flight;
    unchecked.definitionFile = QString::fromStdString(file("focal50.ini"));
    Answer checked = unchecked;
    checked.innerParameters = true;
    Answer edited = flight;
    edited.projection = kUtm33;
    // The same BINGO file read as another format: its records are not understood and the list
    // counts as empty.
    Answer dlr = flight;
    dlr.listType = QStringLiteral("DLR Camera List");
    Answer cameraFile;
    cameraFile.mode = AddProjectedTextureDialog::CameraFiles;
    cameraFile.cameraFile = QString::fromStdString(file("lists/IMG_0815_param.txt"));
    Answer typed;
    typed.mode = AddProjectedTextureDialog::CameraDefinition;
    typed.definitionLine = QStringLiteral("ORIA typed 32600000 5205000 3000 0 0 0");

    const std::vector<std::string> three = { "photo_1", "photo_2", "photo_3" };
    const std::vector<Case> cases = {
        { "three photographs in the search folder, in list order, checked", flight, three,
            [&](const auto& added) {
                for (const auto& texture : added) {
                    // A new photograph shows its cone but is not yet projected onto the terrain.
                    EXPECT_TRUE(texture->isConeVisible() && !texture->isDisplayed()) << texture->getName();
                    // getName() is the full path of the image, and position 0 means that it begins
                    // with the search folder.
                    EXPECT_EQ(texture->getName().find(file("search/")), 0u) << "found in the search folder";
                }
            } },
        { "an image beside the list", beside, { "beside" },
            [&](const auto& added) { EXPECT_EQ(added[0]->getName(), file("lists/beside.jpg")); } },
        { "\"jpg, tif\": the jpg first", comma, { "both" },
            [&](const auto& added) { EXPECT_EQ(imageWidth(added[0]), 64); } },
        { "\"jpg|tif\": the jpg first", bar, { "both" }, [&](const auto& added) { EXPECT_EQ(imageWidth(added[0]), 64); } },
        { "inner parameters unchecked: the built-in camera", unchecked, three,
            [&](const auto& added) { EXPECT_NEAR(frustumRight(added[0]), 103.5 / 2 / 101.4, 1e-9); } },
        { "inner parameters checked: the definition file's camera", checked, three,
            [&](const auto& added) {
                for (const auto& texture : added)
                    EXPECT_NEAR(frustumRight(texture), 1.0, 1e-9);
            } },
        { "an edited projection reaches every photograph", edited, three,
            [&](const auto& added) {
                for (int i = 0; i < 3; ++i) {
                    // Builds the expected pose by hand, once in each zone. The image is the same
                    // for all three, as only positions are compared.
                    auto pose = std::make_shared<photo::Photograph>();
                    pose->position = { 600000.0 + 1000.0 * i, 5205000, 3000 };
                    pose->camera = photo::PinholeCamera::builtinParameters("UltraCam D", "");
                    const std::string image = file("search/photo_1.jpg");
                    const auto utm33 = ProjectedTexture::create(pose, image, kUtm33);
                    const auto utm32 = ProjectedTexture::create(pose, image, kUtm32);
                    EXPECT_LT((added[i]->getPosition() - utm33->getPosition()).length(), 1e-6) << i;
                    // The counterpart of the line above: it rules out that the terrain's own
                    // projection was used in spite of the edit.
                    EXPECT_GT((added[i]->getPosition() - utm32->getPosition()).length(), 1000.0) << i;
                }
            } },
        { "a DLR list with records it cannot read adds nothing", dlr, {}, nullptr },
        { "a camera file", cameraFile, { "IMG_0815" }, nullptr },
        { "a record typed as a line", typed, { "typed" }, nullptr },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // added() returns a vector by value, so remove() can change the manager during the loop.
        for (const auto& texture : added())
            remove(texture);
        ASSERT_EQ(list()->count(), 0);
        messages.clear();
        answer = c.answer;
        const int redrawsBefore = redraws;
        // "+ Bild" also serves the camera file case: it opens with CameraDefinition checked, and
        // answerDialog() then clicks over to CameraFiles.
        click(panel->managerButton(c.answer.mode == AddProjectedTextureDialog::CameraList ? QStringLiteral("+ Liste")
                                                                                         : QStringLiteral("+ Bild")));
        EXPECT_EQ(entries(), c.names);
        // Holds for the DLR case too: a redraw is asked for even when nothing was added.
        EXPECT_GT(redraws, redrawsBefore);
        if (c.names.empty()) {
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_EQ(messages[0].text, "Die Kameraliste enthält keine Luftbilder.");
        } else {
            // The streamed part is evaluated only when the expectation fails, so messages[0] is
            // not touched while the vector is empty.
            EXPECT_TRUE(messages.empty()) << messages[0].text.toStdString() << messages[0].details.toStdString();
        }
        const auto& staged = ProjectedTextureRenderStage::instance().textures();
        for (int i = 0; i < list()->count(); ++i)
            EXPECT_EQ(list()->item(i)->checkState(), Qt::Checked);
        EXPECT_EQ(staged.size(), c.names.size()) << "every entry's cone on the stage";
        // The checks index into the added photographs, up to the third, so they run only when the
        // expected ones are there.
        if (c.check && entries() == c.names)
            c.check(added());
    }
}

// One table of failures, run beside a photograph added earlier. Each case must give exactly one
// message, keep that photograph and keep those of its own list that came before the failure.
TEST_F(AddPhotographs, FailuresAreToldAndThePhotographsBeforeStay)
{
    bingoList("lists/flight.txt");
    // photo_2 gets no image while photo_3 does. That only photo_1 is expected shows that adding
    // stops at the first failure and does not skip to the next record.
    image("search/photo_1.jpg");
    image("search/photo_3.jpg");
    // The file is found by its name but holds no picture, so this fails later than a missing image
    // does: at reading, not at locating.
    write("search/broken_2.jpg", "no image");
    write("lists/broken.txt",
        "ORIA photo_1 32600000 5205000 3000 0 0 0\nORIA broken_2 32601000 5205000 3000 0 0 0\n"
        "ORIA photo_3 32602000 5205000 3000 0 0 0\n");
    write("lists/bad_param.txt", "camera.A = 1 2 3\n");

    struct Case {
        const char* what;
        Answer answer;
        // Takes the projection source away for this case, as if no terrain were loaded.
        bool noTerrain;
        std::vector<std::string> names;
        QString text;
        QString details; // a part of them
    };
    Answer missing;
    missing.cameraList = QString::fromStdString(file("lists/flight.txt"));
    Answer unreadable = missing;
    unreadable.cameraList = QString::fromStdString(file("lists/broken.txt"));
    Answer gone = missing;
    gone.cameraList = QString::fromStdString(file("lists/gone.txt"));
    Answer unknownFormat = missing;
    unknownFormat.listType = QStringLiteral("BSF Camera List");
    Answer badFile;
    badFile.mode = AddProjectedTextureDialog::CameraFiles;
    badFile.cameraFile = QString::fromStdString(file("lists/bad_param.txt"));
    Answer badLine;
    badLine.mode = AddProjectedTextureDialog::CameraDefinition;
    // Ends after easting and northing.
    badLine.definitionLine = QStringLiteral("ORIA typed 32600000 5205000");
    const std::vector<Case> cases = {
        { "no terrain", missing, true, {}, "Ohne das Koordinatensystem eines Geländes können keine Luftbilder hinzugefügt werden.",
            "no terrain is loaded" },
        { "the second image is missing", missing, false, { "photo_1" },
            "Das Luftbild photo_2 konnte nicht hinzugefügt werden.",
            "photo_2: cannot locate the image identified as 'photo_2'" },
        { "the second image cannot be read", unreadable, false, { "photo_1" },
            "Das Luftbild broken_2 konnte nicht hinzugefügt werden.", "broken_2: " },
        { "a list that is not there", gone, false, {}, "Die Kameraliste konnte nicht gelesen werden.",
            QString::fromStdString(file("lists/gone.txt")) },
        { "a BINGO list read as BSF", unknownFormat, false, {}, "Die Kameraliste enthält keine Luftbilder.", "flight.txt" },
        { "a camera file without its values", badFile, false, {}, "Die Kameradatei konnte nicht gelesen werden.",
            "bad_param.txt" },
        { "a typed record without its angles", badLine, false, {}, "Die Kameradefinition konnte nicht gelesen werden.",
            "ORIA typed 32600000 5205000" },
    };
    // Added before: they stay through every failure.
    image("search/kept.jpg");
    write("lists/kept.txt", "ORIA kept 32600000 5205000 3000 0 0 0\n");
    answer.cameraList = QString::fromStdString(file("lists/kept.txt"));
    click(panel->managerButton(QStringLiteral("+ Liste")));
    ASSERT_EQ(entries(), std::vector<std::string> { "kept" });
    // Held as a pointer, so the cases can tell this very photograph from later ones and see that
    // it was not replaced.
    const ProjectedTexture::ptr kept = added()[0];

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& texture : added())
            if (texture != kept)
                remove(texture);
        messages.clear();
        answer = c.answer;
        const int dialogsBefore = dialogs;
        // Without a projection the click must end in a message before the add dialog opens, hence
        // the unchanged count of dialogs below.
        if (c.noTerrain)
            panel->setProjectionSource(nullptr);
        click(panel->managerButton(
            c.answer.mode == AddProjectedTextureDialog::CameraList ? QStringLiteral("+ Liste") : QStringLiteral("+ Bild")));
        // Put back in every case, so that the next one has a terrain again.
        panel->setProjectionSource([] { return std::string(kUtm32); });
        EXPECT_EQ(dialogs, dialogsBefore + (c.noTerrain ? 0 : 1));
        std::vector<std::string> expected = { "kept" };
        // New photographs follow those already in the list.
        expected.insert(expected.end(), c.names.begin(), c.names.end());
        EXPECT_EQ(entries(), expected);
        // An ASSERT, because messages[0] is read next. The number matters as well: one failure is
        // told once, however many records come after it.
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].text, c.text);
        // Only a part is compared, as the rest may hold wording from the layers below.
        EXPECT_TRUE(messages[0].details.contains(c.details)) << messages[0].details.toStdString();
        EXPECT_TRUE(kept->isConeVisible());
    }
}

} // namespace addphotographs
