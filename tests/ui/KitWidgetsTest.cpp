// The small members of the widget kit: the OK/Cancel dialog base, the file
// chooser, the coordinate spin box and the translatable-widget mix-in.

#include "terrain/base/FileChooserWidget.h"
#include "terrain/base/OkCancelDialog.h"
#include "terrain/base/ProjectedCoordinateSpinBox.h"
#include "terrain/ui/TranslatableWidget.h"
#include "terrain/base/DialogHooks.h"

#include "UiTestSupport.h"

#include <QApplication>
#include <QBoxLayout>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTranslator>

#include <functional>
#include <stdexcept>

namespace {

// Answers the file dialogs that the program runs (through the shell's dialog
// hook) while it lives: the function gets each dialog and says whether it
// was accepted.
class FileDialogAnswer {
public:
    // Replaces the program-wide hook with one that never runs the dialog: the test's function
    // fills it in, and the caller gets its answer at once. Instances must end in the reverse order
    // of their making, or an old hook would be put back too early.
    explicit FileDialogAnswer(std::function<bool(QFileDialog&)> answer)
    {
        dialogHooks().runDialog = [answer](QDialog& shown) {
            // Null for any other kind of dialog, which is recorded as a failure and answered with
            // a rejection.
            auto* dialog = qobject_cast<QFileDialog*>(&shown);
            EXPECT_NE(dialog, nullptr);
            const int result = dialog && answer(*dialog) ? QDialog::Accepted : QDialog::Rejected;
            // The dialog is never executed, so its result is set by hand for callers that ask the
            // dialog instead of using the return value.
            shown.setResult(result);
            return result;
        };
    }
    ~FileDialogAnswer() { dialogHooks().runDialog = m_saved; }

private:
    // Initialised before the constructor's body runs, so it holds the hook that was in place
    // before this object.
    std::function<int(QDialog&)> m_saved = dialogHooks().runDialog;
};

// The smallest usable dialog: one label in a layout that is handed to the base, which adds its
// button row to it.
struct Counting : OkCancelDialog {
    Counting()
    {
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(new QLabel(QStringLiteral("Inhalt"), this));
        setContentWidget(layout);
    }
};

// A subclass that sends OK to its own slot.
struct Applying : Counting {
    int applied = 0;
    // Does not call the base version, so OK is not tied to accept() and leaves the dialog open.
    void connectButtons() override
    {
        connect(m_okButton, &QPushButton::clicked, this, [this] { ++applied; });
        connect(m_cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    }
};

// The buttons are connected at the first show and not in the constructor, where a virtual call
// could not yet reach an override such as the one in Applying. Later shows must not connect again.
TEST(OkCancelDialog, ConnectsItsButtonsOnceWhenFirstShown)
{
    uitest::freshConfiguration();
    Counting dialog;
    EXPECT_FALSE(dialog.buttonsConnected());
    EXPECT_EQ(dialog.okButton()->text(), QStringLiteral("OK"));
    EXPECT_EQ(dialog.cancelButton()->text(), QStringLiteral("Abbrechen"));
    // The button row is the last item of the content layout.
    auto* layout = qobject_cast<QBoxLayout*>(dialog.layout());
    ASSERT_NE(layout, nullptr);
    ASSERT_NE(layout->itemAt(layout->count() - 1)->layout(), nullptr);
    EXPECT_GE(layout->itemAt(layout->count() - 1)->layout()->indexOf(dialog.okButton()), 0);

    QSignalSpy accepted(&dialog, &QDialog::accepted);
    QSignalSpy rejected(&dialog, &QDialog::rejected);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    // Hiding and showing once more is the point of the test: a second round of connections would
    // make the single click below count twice.
    dialog.hide();
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    QTest::mouseClick(dialog.okButton(), Qt::LeftButton);
    EXPECT_EQ(accepted.count(), 1);
    // Accepting has hidden the dialog, so it is shown again for the Cancel button.
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    QTest::mouseClick(dialog.cancelButton(), Qt::LeftButton);
    EXPECT_EQ(rejected.count(), 1);

    Applying applying;
    QSignalSpy applyingAccepted(&applying, &QDialog::accepted);
    applying.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&applying));
    applying.hide();
    applying.show();
    QTest::mouseClick(applying.okButton(), Qt::LeftButton);
    EXPECT_EQ(applying.applied, 1);
    // The subclass's slot has replaced the default: OK was counted once, yet nothing was accepted
    // and the dialog is still open.
    EXPECT_EQ(applyingAccepted.count(), 0);
    EXPECT_TRUE(applying.isVisible());
}

// GoogleTest makes a new fixture for each test, so each one has an empty folder and a fresh
// configuration.
struct ChooserFixture : ::testing::Test {
    QTemporaryDir dir;
    void SetUp() override { uitest::freshConfiguration(); }
    // Creates an empty file, closed again when the function returns, and gives its absolute path,
    // the form in which the chooser reports a selection.
    QString touch(const char* name)
    {
        QFile file(dir.filePath(QString::fromLatin1(name)));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        return QFileInfo(file).absoluteFilePath();
    }
};

// With no filter added the chooser offers "*.*" alone. A file picked with it is reported with
// index 0, while -1 means that nothing has been chosen.
TEST_F(ChooserFixture, WithoutFiltersOffersAllFiles)
{
    FileChooserWidget chooser(QStringLiteral("Datei"));
    EXPECT_EQ(chooser.title(), QStringLiteral("Datei"));
    EXPECT_EQ(chooser.filterText(), QStringLiteral("*.*"));
    EXPECT_EQ(chooser.selectedFilter(), -1);
    EXPECT_EQ(chooser.chooseButton()->text(), QStringLiteral("..."));
    EXPECT_EQ(chooser.chooseButton()->size(), QSize(30, 20));

    const QString track = touch("spur.txt");
    chooser.setDirectory(dir.path());
    QStringList offered;
    QSignalSpy changed(&chooser, &FileChooserWidget::fileSelectionChanged);
    chooser.show();
    {
        FileDialogAnswer answer([&](QFileDialog& dialog) {
            offered = dialog.nameFilters();
            EXPECT_EQ(dialog.acceptMode(), QFileDialog::AcceptOpen);
            EXPECT_EQ(dialog.fileMode(), QFileDialog::ExistingFile);
            dialog.selectFile(track);
            return true;
        });
        // The hook answers during the click, so the selection is complete before the answer object
        // goes out of scope.
        QTest::mouseClick(chooser.chooseButton(), Qt::LeftButton);
    }
    EXPECT_EQ(offered, QStringList { QStringLiteral("*.*") });
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).toString(), track);
    EXPECT_EQ(changed.at(0).at(1).toInt(), 0);
    EXPECT_EQ(chooser.selectedFile(), track);
    // The tool tip must hold the full path; of the label only some text is required.
    EXPECT_EQ(chooser.fileLabel()->toolTip(), track);
    EXPECT_FALSE(chooser.fileLabel()->text().isEmpty());
}

// One chooser goes through a successful pick, a cancelled dialog and a mode without a dialog. Each
// of them sends the signal once, so the count rises by one from step to step.
TEST_F(ChooserFixture, PickedFilterAndCancel)
{
    FileChooserWidget chooser(QStringLiteral("Import"));
    chooser.addFilter(0, QStringLiteral("ESRI Shapefile (*.shp)"));
    chooser.addFilter(1, QStringLiteral("GPX Track(*.gpx)"));
    chooser.addFilter(2, QStringLiteral("NMEA (*.*)"));
    // Each filter is followed by ";;", the last one too, yet the dialog must offer three filters
    // and no empty fourth.
    EXPECT_EQ(chooser.filterText(), QStringLiteral("ESRI Shapefile (*.shp);;GPX Track(*.gpx);;NMEA (*.*);;"));
    chooser.setDirectory(dir.path());
    // Mode 1 gives a save dialog; the test above got an open dialog without setting a mode.
    chooser.setMode(1);
    // This text ends up as the caption of the dialog, not as a selected file.
    chooser.setFileName(QStringLiteral("Daten speichern unter..."));
    // This file is never created: a save dialog may name one that does not exist yet.
    const QString track = QDir(dir.path()).absoluteFilePath(QStringLiteral("tour.gpx"));

    QStringList offered;
    QString caption;
    QSignalSpy changed(&chooser, &FileChooserWidget::fileSelectionChanged);
    {
        FileDialogAnswer answer([&](QFileDialog& dialog) {
            offered = dialog.nameFilters();
            caption = dialog.windowTitle();
            EXPECT_EQ(dialog.acceptMode(), QFileDialog::AcceptSave);
            EXPECT_EQ(dialog.directory().absolutePath(), QDir(dir.path()).absolutePath());
            // The text must match the added filter exactly, without a space before the bracket;
            // its position in the list gives the index 1 reported below.
            dialog.selectNameFilter(QStringLiteral("GPX Track(*.gpx)"));
            dialog.selectFile(track);
            return true;
        });
        QMetaObject::invokeMethod(&chooser, "chooseFile");
    }
    EXPECT_EQ(offered.size(), 3);
    EXPECT_EQ(caption, QStringLiteral("Daten speichern unter..."));
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(1).toInt(), 1);
    EXPECT_EQ(chooser.selectedFilter(), 1);
    EXPECT_EQ(chooser.directory(), QFileInfo(track).absolutePath());

    // Cancelling empties the label and its tool tip; the folder stays.
    {
        FileDialogAnswer answer([](QFileDialog&) { return false; });
        QMetaObject::invokeMethod(&chooser, "chooseFile");
    }
    ASSERT_EQ(changed.count(), 2);
    EXPECT_EQ(changed.at(1).at(0).toString(), QString());
    EXPECT_EQ(changed.at(1).at(1).toInt(), -1);
    EXPECT_EQ(chooser.fileLabel()->text(), QString());
    EXPECT_EQ(chooser.fileLabel()->toolTip(), QString());
    // Cancelling also forgets the filter picked before, and only the folder survives.
    EXPECT_EQ(chooser.selectedFilter(), -1);
    EXPECT_EQ(chooser.directory(), QFileInfo(track).absolutePath());

    // A mode without dialog answers like a cancelled one.
    chooser.setMode(5);
    // No answer object is alive here, as no dialog is expected to ask for one.
    QMetaObject::invokeMethod(&chooser, "chooseFile");
    ASSERT_EQ(changed.count(), 3);
    EXPECT_EQ(changed.at(2).at(1).toInt(), -1);
}

// An angle is degrees * 3600 + minutes * 60 + seconds: 10° 30' 15" is 36000 + 1800 + 15 = 37815. A
// bare number counts as degrees, so 12.5 gives 45000. The sign holds even with zero degrees, and a
// comma serves as decimal point, hence -1.5. A repeated degree part is refused after 10° but
// accepted after 0°.
TEST(ProjectedCoordinateSpinBox, AngleTexts)
{
    uitest::freshConfiguration();
    struct Case {
        const char* text; // UTF-8
        bool parses;
        double arcSeconds;
    };
    const Case cases[] = {
        { "10° 30' 15\"", true, 37815.0 },
        { "10°30'15''", true, 37815.0 },
        { "-0° 0' 1,5\"", true, -1.5 },
        { "12.5", true, 45000.0 },
        { "+1'", true, 60.0 },
        { " 1 ° 2 ' ", true, 3720.0 },
        { "", true, 0.0 },
        { "-", true, 0.0 },
        { "10° 30", false, 0.0 },
        { "10° 5°", false, 0.0 },
        { "0° 5°", true, 18000.0 },
        { "10° -5'", false, 0.0 },
        { "10 30", false, 0.0 },
        { "1.2.3", false, 0.0 },
        { "°", false, 0.0 },
        { "10x", false, 0.0 },
        { "1e5", false, 0.0 },
        { "5€", false, 0.0 },
    };
    ProjectedCoordinateSpinBox box(1, nullptr);
    // A value none of the texts stand for: text that does not parse must give back the value the
    // box already has.
    box.setValue(99.0);
    for (const Case& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        // Another such marker; a parse that reported success without writing a result would leave
        // -7 here.
        double value = -7.0;
        EXPECT_EQ(ProjectedCoordinateSpinBox::parseAngle(text, value), c.parses) << c.text;
        QString edited = text;
        int position = 0;
        // Unreadable text is Intermediate and not Invalid, because a spin box refuses keystrokes
        // that make its text Invalid, and half-typed angles could then not be entered.
        EXPECT_EQ(box.validate(edited, position), c.parses ? QValidator::Acceptable : QValidator::Intermediate)
            << c.text;
        if (c.parses) {
            EXPECT_DOUBLE_EQ(value, c.arcSeconds) << c.text;
            EXPECT_DOUBLE_EQ(box.valueFromText(text), c.arcSeconds) << c.text;
        } else {
            EXPECT_EQ(box.valueFromText(text), 99.0) << c.text;
        }
    }
}

TEST(ProjectedCoordinateSpinBox, UnitsAndShownText)
{
    uitest::freshConfiguration();
    ProjectedCoordinateSpinBox box(2, nullptr);
    // A full circle in arc seconds, 360 * 3600.
    EXPECT_EQ(box.maximum(), 1296000.0);
    EXPECT_EQ(box.singleStep(), 15.0);
    EXPECT_EQ(box.suffix(), QString());
    // Splits into 10 * 3600 + 30 * 60 + 15.25, with the sign written once in front.
    EXPECT_EQ(box.textFromValue(-37815.25), QString::fromUtf8("-10° 30' 15.25\""));
    EXPECT_EQ(box.textFromValue(36000.5), QString::fromUtf8("10° 0' 0.5\""));
    EXPECT_EQ(box.textFromValue(0.0), QString::fromUtf8("0° 0' 0\""));
    // Hundredths are cut, never rounded up to a full minute.
    EXPECT_EQ(box.textFromValue(3599.999), QString::fromUtf8("0° 59' 59.99\""));

    EXPECT_THROW(box.setDisplayUnit(4), std::runtime_error);
    EXPECT_THROW(box.setDisplayUnit(-1), std::runtime_error);
    // A refused unit must leave the old one in force.
    EXPECT_EQ(box.displayUnit(), 2);
    // Unit 0 is metres: range, step and suffix all change along with it, and the text is no longer
    // an angle.
    box.setDisplayUnit(0);
    EXPECT_EQ(box.maximum(), 500000.0);
    EXPECT_EQ(box.singleStep(), 100.0);
    EXPECT_EQ(box.suffix(), QStringLiteral(" m"));
    // A plain spin box with the same number of decimals supplies the expected text, so the check
    // holds whatever decimal separator the locale uses.
    QDoubleSpinBox plain;
    plain.setDecimals(box.decimals());
    EXPECT_EQ(box.textFromValue(1234.5), plain.textFromValue(1234.5));
}

TEST(ProjectedCoordinateSpinBox, TypedAngleBecomesTheValue)
{
    uitest::freshConfiguration();
    ProjectedCoordinateSpinBox box(1, nullptr);
    // -180 degrees in arc seconds. The range must reach below -37815, or the typed angle could not
    // become the value.
    box.setMinimum(-648000.0);
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
    auto* edit = box.findChild<QLineEdit*>();
    ASSERT_NE(edit, nullptr);
    box.setFocus();
    // With everything selected the typed keys replace the shown text instead of being added to it.
    edit->selectAll();
    QTest::keyClicks(edit, QString::fromUtf8("-10°30'15''"));
    // Return makes the box take over the text. It then shows the angle in its own spelling, with
    // spaces and a double quote for the seconds.
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_DOUBLE_EQ(box.value(), -37815.0);
    EXPECT_EQ(box.text(), QString::fromUtf8("-10° 30' 15\""));
}

// Has no changeEvent of its own: the mix-in gets the widget's pointer and has to notice the events
// by itself. QWidget is the first base, so it is already built when the pointer is handed on.
struct Retranslating : QWidget, TranslatableWidget {
    int calls = 0;
    Retranslating()
        : TranslatableWidget(this)
    {
    }
    void retranslate() override { ++calls; }
};

TEST(TranslatableWidget, RetranslatesOnLanguageChangeOnly)
{
    uitest::freshConfiguration();
    Retranslating widget;
    QEvent change(QEvent::LanguageChange);
    QApplication::sendEvent(&widget, &change);
    QEvent other(QEvent::FontChange);
    QApplication::sendEvent(&widget, &other);
    // One call for the two events: the language change counted, the font change did not.
    EXPECT_EQ(widget.calls, 1);
    // A new translator reaches every widget as a language change.
    QTranslator translator;
    QApplication::installTranslator(&translator);
    QApplication::removeTranslator(&translator);
    // The news reaches the widgets through posted events, so the queue has to run before the count
    // is read.
    QCoreApplication::processEvents();
    // A lower bound, because installing and removing the translator may lead to one call or to
    // several.
    EXPECT_GE(widget.calls, 2);
}

} // namespace
