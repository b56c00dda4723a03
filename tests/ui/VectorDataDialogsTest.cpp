// The export and pack-and-go dialogs clicked as a user clicks them: the
// warning without a file, the 2D/3D choice, the import forms' texts, and
// what follows an accepted dialog: the selected objects written as a
// shapefile or GPX file (read back with ogrinfo), NMEA and Pack&Go told as
// not available, a file that cannot be written told as "Fehlgeschlagen".

#include "terrain/base/DialogHooks.h"
#include "terrain/base/FileChooserWidget.h"
#include "terrain/ui/ExportVectorDataDialog.h"
#include "terrain/ui/MainWidget.h"
#include "terrain/ui/PackAndGoDialog.h"
#include "terrain/ui/VectorDataExport.h"

#include "shapelib/SHPListView.h"
#include "shapelib/SHPObject.h"
#include "shapelib/SHPObjectPersistentDataPort.h"
#include "shapelib/SHPShapefile.h"

#include "UiTestSupport.h"

#include <QAction>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTest>

#include <ogr_feature.h>
#include <ogr_geometry.h>

#include <deque>
#include <functional>
#include <memory>
#include <vector>

namespace {

struct Seen {
    QString kind;
    QString title;
    // Filled for message boxes only; it stays empty for other dialogs.
    QString text;
};

// Answers the dialogs run through the program's runner, in order, and
// notes each.
class DialogAnswers {
public:
    DialogAnswers()
        : m_saved(dialogHooks().runDialog)
    {
        // The hook is shared by the whole program, so the old runner is kept and put back by the
        // destructor. The lambda holds this object's address, so the object must stay where it is
        // while the hook is set.
        dialogHooks().runDialog = [this](QDialog& dialog) {
            Seen seen { QString::fromLatin1(dialog.metaObject()->className()), dialog.windowTitle(), QString() };
            if (auto* box = qobject_cast<QMessageBox*>(&dialog))
                seen.text = box->text();
            shown.push_back(seen);
            // With no answer left the dialog is turned down at once, so an unplanned one fails the
            // test instead of waiting for a user.
            if (answers.empty()) {
                ADD_FAILURE() << "an unexpected dialog: " << seen.title.toStdString() << " "
                              << seen.text.toStdString();
                return int(QDialog::Rejected);
            }
            // The answer is copied and removed before it runs, because it may put further answers
            // at the front and open a dialog itself. Removing it afterwards would drop the wrong
            // entry. The outer dialog is noted before the inner one for the same reason: its entry
            // in shown is made before its answer runs.
            auto answer = answers.front();
            answers.pop_front();
            return answer(dialog);
        };
    }
    ~DialogAnswers() { dialogHooks().runDialog = m_saved; }

    std::deque<std::function<int(QDialog&)>> answers;
    std::vector<Seen> shown;

private:
    std::function<int(QDialog&)> m_saved;
};

std::function<int(QDialog&)> press(int button)
{
    // Gives the number back as the result of the run; the dialog is neither shown nor clicked.
    return [button](QDialog&) { return button; };
}

// The chooser's file dialog answers with the file under the filter text.
std::function<int(QDialog&)> pickFile(const QString& file, const QString& filter, QString* caption = nullptr)
{
    return [file, filter, caption](QDialog& dialog) {
        auto* files = qobject_cast<QFileDialog*>(&dialog);
        EXPECT_NE(files, nullptr);
        if (!files)
            return int(QDialog::Rejected);
        // The caption is written while the dialog runs, so the caller's string must live until
        // then.
        if (caption)
            *caption = files->windowTitle();
        // Chosen before the filter and the file are set, so that both go to Qt's own dialog, which
        // is never shown here.
        files->setOption(QFileDialog::DontUseNativeDialog);
        files->selectNameFilter(filter);
        files->selectFile(file);
        return int(QDialog::Accepted);
    };
}

void click(QAbstractButton* button)
{
    // A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
}

QString ogrinfo(const QStringList& arguments)
{
    // Needs the program ogrinfo on the search path. If it does not start, the expectations fail
    // and the text is empty, which featureCount() turns into -1.
    QProcess process;
    process.start(QStringLiteral("ogrinfo"), arguments);
    EXPECT_TRUE(process.waitForStarted(10000)) << "ogrinfo (gdal-bin) is needed";
    EXPECT_TRUE(process.waitForFinished(60000));
    return QString::fromUtf8(process.readAllStandardOutput());
}

int featureCount(const QString& file, const QString& layer = QString())
{
    QStringList arguments { QStringLiteral("-ro"), QStringLiteral("-so"), file };
    // Without a layer name the call becomes "-ro -so -al file", a summary of all layers; with one
    // it is "-ro -so file layer".
    if (layer.isEmpty())
        arguments.insert(2, QStringLiteral("-al"));
    else
        arguments << layer;
    const QString summary = ogrinfo(arguments);
    const int at = summary.indexOf(QStringLiteral("Feature Count: "));
    // "Feature Count: " has 15 characters, so the number runs from there to the end of the line:
    // "Feature Count: 2" gives 2. The first count in the summary is taken, and -1 tells a missing
    // one from an empty layer.
    return at < 0 ? -1 : summary.mid(at + 15).section(QLatin1Char('\n'), 0, 0).toInt();
}

// The base ApplicationFirst is built before the members, so the application is there when the list
// is made. SetUp() would be too late, as it runs after the members exist.
class VectorDataDialogs : public testing::Test, uitest::ApplicationFirst {
protected:
    void SetUp() override { uitest::freshConfiguration(); }

    shp::SHPObject* object(const char* wkt, const char* name)
    {
        auto* definition = new OGRFeatureDefn("test");
        // The definition is counted by references: this one keeps it alive until the feature holds
        // its own, and Release() below then gives it up.
        definition->Reference();
        OGRFieldDefn field("NAME", OFTString);
        definition->AddFieldDefn(&field);
        OGRFeature* feature = OGRFeature::CreateFeature(definition);
        definition->Release();
        feature->SetField("NAME", name);
        OGRGeometry* geometry = nullptr;
        EXPECT_EQ(OGRGeometryFactory::createFromWkt(wkt, nullptr, &geometry), OGRERR_NONE);
        // The feature takes over the geometry, so it is not freed here.
        feature->SetGeometryDirectly(geometry);
        shp::SHPShapefile* file = list.shapefile();
        auto port = std::make_unique<shp::SHPObjectPersistentDataPort>(file, feature);
        auto* made = new shp::SHPObject(file, port.get());
        // The object is built with the bare pointer while the unique_ptr still owns the port; only
        // then is the ownership handed over, so the two steps cannot be swapped.
        made->takePort(std::move(port));
        file->addObject(made);
        return made;
    }

    // The export as the user runs it: the dialog's file chosen under the
    // filter, then "Exportieren" clicked.
    std::function<int(QDialog&)> exportTo(const QString& file, const QString& filter, bool twoD = false)
    {
        return [this, file, filter, twoD](QDialog& dialog) {
            auto* exporter = qobject_cast<ExportVectorDataDialog*>(&dialog);
            EXPECT_NE(exporter, nullptr);
            if (!exporter)
                return int(QDialog::Rejected);
            // The file answer goes in front of those still waiting. With the queue { exportTo, Ok
            // }, the runner takes exportTo and leaves { Ok }; this makes it { pickFile, Ok }, the
            // chooser uses up pickFile, and Ok is left for the message that follows the export.
            answers.answers.push_front(pickFile(file, filter));
            exporter->show();
            click(exporter->fileChooser()->chooseButton());
            if (twoD)
                click(exporter->button2D());
            click(exporter->okButton());
            // The dialog is shown but not run in a loop of its own, so the result is what the
            // click on the button left in it; it stays Rejected if the dialog did not close.
            return exporter->result();
        };
    }

    // Declared first and so destroyed last: the hook stays in place until the list and the folder
    // are gone.
    DialogAnswers answers;
    shp::SHPListView list;
    QTemporaryDir dir;
};

} // namespace

TEST_F(VectorDataDialogs, ExportWithoutAFileWarnsAndStaysOpenAndTheChoiceIsThreeDAtFirst)
{
    ExportVectorDataDialog dialog;
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    EXPECT_LE(dialog.maximumWidth(), 600);
    EXPECT_EQ(dialog.okButton()->text(), QStringLiteral("Exportieren"));
    EXPECT_EQ(dialog.fileChooser()->filterText(),
        QStringLiteral("ESRI Shapefile (*.shp);;GPX Track(*.gpx);;NMEA (*.*);;"));
    EXPECT_TRUE(dialog.button3D()->isChecked());
    click(dialog.button2D());
    EXPECT_TRUE(dialog.button2D()->isChecked());
    EXPECT_FALSE(dialog.button3D()->isChecked());
    EXPECT_FALSE(dialog.threeD());

    answers.answers = { press(QMessageBox::Ok) };
    click(dialog.okButton());
    ASSERT_EQ(answers.shown.size(), 1u);
    EXPECT_EQ(answers.shown[0].title, QStringLiteral("Export nicht möglich"));
    EXPECT_EQ(answers.shown[0].text, QStringLiteral("Bitte legen Sie fest, in welche Datei exportiert werden soll."));
    EXPECT_TRUE(dialog.isVisible()) << "the dialog stays open";

    QString caption;
    answers.answers = { pickFile(dir.filePath("tour.gpx"), QStringLiteral("GPX Track(*.gpx)"), &caption) };
    click(dialog.fileChooser()->chooseButton());
    EXPECT_EQ(caption, QStringLiteral("Daten speichern unter..."));
    EXPECT_EQ(dialog.selectedFormat(), int(ExportVectorDataDialog::GpxFormat));
    // The queue is empty by now, so a second warning would fail the test in the runner.
    click(dialog.okButton());
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), int(QDialog::Accepted));
}

TEST_F(VectorDataDialogs, TheImportFormsReadDatenOeffnenAndImportieren)
{
    ExportVectorDataDialog import(nullptr, true);
    PackAndGoDialog packImport(nullptr, true);
    PackAndGoDialog packExport(nullptr, false);
    // The dialogs must be on screen, since a child of a hidden window counts as not visible and
    // the check of the 2D/3D box would pass for the wrong reason.
    for (OkCancelDialog* dialog : std::initializer_list<OkCancelDialog*> { &import, &packImport, &packExport }) {
        dialog->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
    }
    EXPECT_EQ(import.okButton()->text(), QStringLiteral("Importieren"));
    EXPECT_FALSE(import.parameterBox()->isVisible()) << "no 2D/3D choice for an import";
    EXPECT_EQ(import.fileChooser()->filterText(),
        QStringLiteral("GPX Track(*.gpx);;NMEA (*.*);;ESRI Shapefile (*.shp);;"));
    EXPECT_EQ(packImport.okButton()->text(), QStringLiteral("Importieren"));
    EXPECT_EQ(packExport.okButton()->text(), QStringLiteral("Exportieren"));
    EXPECT_EQ(packImport.fileChooser()->filterText(), QStringLiteral("Kolvadin Pack&Go (*.pag);;"));

    QString caption;
    // Notes the caption and cancels, so no file is set and the later click on the button still
    // brings the warning.
    answers.answers = { [&caption](QDialog& d) {
        caption = d.windowTitle();
        return int(QDialog::Rejected);
    } };
    click(import.fileChooser()->chooseButton());
    EXPECT_EQ(caption, QStringLiteral("Daten öffnen"));
    answers.answers = { [&caption](QDialog& d) {
        caption = d.windowTitle();
        return int(QDialog::Rejected);
    } };
    click(packImport.fileChooser()->chooseButton());
    EXPECT_EQ(caption, QStringLiteral("Daten öffnen"));

    answers.answers = { press(QMessageBox::Ok), press(QMessageBox::Ok) };
    click(packImport.okButton());
    click(packExport.okButton());
    // Two file dialogs come first, at 0 and 1, then the two warnings at 2 and 3.
    ASSERT_EQ(answers.shown.size(), 4u);
    EXPECT_EQ(answers.shown[2].title, QStringLiteral("Pack&Go nicht möglich"));
    EXPECT_EQ(answers.shown[2].text, QStringLiteral("Bitte legen Sie fest, aus welcher Datei importiert werden soll."));
    EXPECT_EQ(answers.shown[3].text, QStringLiteral("Bitte legen Sie fest, in welche Datei exportiert werden soll."));
    EXPECT_TRUE(packImport.isVisible());
    EXPECT_TRUE(packExport.isVisible());
}

// The selected objects go into the chosen file in the chosen format.
TEST_F(VectorDataDialogs, AnAcceptedExportWritesTheObjectsOrSaysWhyItCannot)
{
    const std::vector<shp::SHPObject*> tours { object("LINESTRING (11 47, 11.01 47.01)", "Talweg"),
        object("LINESTRING (11.1 47, 11.1 47.02, 11.12 47.03)", "Grat") };
    const std::vector<shp::SHPObject*> mixed { tours[0], object("POINT (11.2 47.2)", "Hütte") };

    // Shapefile, 2D: the two lines.
    answers.answers = { exportTo(dir.filePath("touren"), QStringLiteral("ESRI Shapefile (*.shp)"), true) };
    vectorexport::runExport(tours, nullptr);
    // The name was given as "touren", without an ending; the file carries ".shp".
    ASSERT_TRUE(QFile::exists(dir.filePath("touren.shp")));
    EXPECT_EQ(featureCount(dir.filePath("touren.shp")), 2);
    EXPECT_TRUE(ogrinfo({ "-ro", "-so", "-al", dir.filePath("touren.shp") }).contains("Line String"))
        << "a 2D line layer";
    EXPECT_FALSE(QFile::exists(dir.filePath("touren~.shp"))) << "the copy it was written as is gone";

    // GPX: a track and a waypoint.
    answers.answers = { exportTo(dir.filePath("mixed.gpx"), QStringLiteral("GPX Track(*.gpx)")) };
    vectorexport::runExport(mixed, nullptr);
    // The line is looked for among the tracks and the point among the waypoints, which GDAL lists
    // as separate layers of one GPX file.
    EXPECT_EQ(featureCount(dir.filePath("mixed.gpx"), QStringLiteral("tracks")), 1);
    EXPECT_EQ(featureCount(dir.filePath("mixed.gpx"), QStringLiteral("waypoints")), 1);

    // A point and a line cannot share a shapefile: the line is written, the
    // point counted.
    answers.answers = { exportTo(dir.filePath("both.shp"), QStringLiteral("ESRI Shapefile (*.shp)")),
        press(QMessageBox::Ok) };
    vectorexport::runExport(mixed, nullptr);
    EXPECT_EQ(featureCount(dir.filePath("both.shp")), 1);
    ASSERT_FALSE(answers.shown.empty());
    // The list still holds the dialogs of the earlier exports, so only the last entry is looked
    // at.
    EXPECT_TRUE(answers.shown.back().text.startsWith(QStringLiteral("1 Objekte"))) << answers.shown.back().text.toStdString();

    // NMEA is not written; the user is told.
    answers.shown.clear();
    answers.answers = { exportTo(dir.filePath("nmea.txt"), QStringLiteral("NMEA (*.*)")), press(QMessageBox::Ok) };
    vectorexport::runExport(tours, nullptr);
    // The list was cleared above, so these are the dialogs of this run: the export dialog, its
    // file dialog and the message.
    ASSERT_EQ(answers.shown.size(), 3u);
    EXPECT_EQ(answers.shown.back().text, QStringLiteral("NMEA-Daten können nicht exportiert werden."));
    EXPECT_FALSE(QFile::exists(dir.filePath("nmea.txt")));

    // A folder that cannot be written: "Fehlgeschlagen", no file.
    answers.shown.clear();
    // No ordinary file can be created under /proc, not even by root, so the export fails whatever
    // rights the test runs with.
    answers.answers = { exportTo(QStringLiteral("/proc/velmarok-touren.gpx"), QStringLiteral("GPX Track(*.gpx)")),
        press(QMessageBox::Ok) };
    vectorexport::runExport(tours, nullptr);
    ASSERT_FALSE(answers.shown.empty());
    EXPECT_EQ(answers.shown.back().title, QStringLiteral("Fehlgeschlagen"));
    EXPECT_FALSE(QFile::exists(QStringLiteral("/proc/velmarok-touren.gpx")));
}

// The main window's Pack&Go entries open the dialog and then say that
// packages are not available.
TEST_F(VectorDataDialogs, PackAndGoEntriesAskForTheFileAndSayPackagesAreNotAvailable)
{
    // Replaces the empty store from SetUp() before the window is built, so that its entries find
    // the switch set.
    uitest::freshConfiguration({ { "AVAILABILITY/PACK_AND_GO_FUNCTION", "1" } });
    MainWidget window(uitest::application(), QStringLiteral("1.2.3"));
    auto* container = new QWidget(window.mainSplitter());
    auto* view = new QWidget;
    view->setObjectName("MainTerrainEngine");
    window.setupEngine(view, container);
    QAction* import = window.action("actionPackImport");
    QAction* exportPack = window.action("actionPackExport");
    ASSERT_NE(import, nullptr);
    ASSERT_NE(exportPack, nullptr);
    EXPECT_TRUE(import->isEnabled());

    const QString package = dir.filePath("daten.pag");
    // Leaves an empty file behind, so that the name picked for the import exists.
    QFile(package).open(QIODevice::WriteOnly);
    QString caption;
    answers.answers = { [&](QDialog& dialog) {
                           auto* pack = qobject_cast<PackAndGoDialog*>(&dialog);
                           EXPECT_NE(pack, nullptr);
                           if (!pack)
                               return int(QDialog::Rejected);
                           EXPECT_TRUE(pack->isImport());
                           // As in exportTo(), the file answer must come before the waiting Ok,
                           // which belongs to the message after the dialog.
                           answers.answers.push_front(
                               pickFile(package, QStringLiteral("Kolvadin Pack&Go (*.pag)"), &caption));
                           pack->show();
                           click(pack->fileChooser()->chooseButton());
                           click(pack->okButton());
                           return pack->result();
                       },
        press(QMessageBox::Ok) };
    import->trigger();
    EXPECT_EQ(caption, QStringLiteral("Daten öffnen"));
    ASSERT_EQ(answers.shown.size(), 3u);
    EXPECT_EQ(answers.shown[2].text, QStringLiteral("Pack&Go-Pakete sind in dieser Version nicht verfügbar."));

    // Cancelled: nothing follows.
    answers.shown.clear();
    // One answer for one dialog: a message after the cancelling would find the queue empty and
    // also raise the count below to 2.
    answers.answers = { press(QDialog::Rejected) };
    exportPack->trigger();
    EXPECT_EQ(answers.shown.size(), 1u);
}
