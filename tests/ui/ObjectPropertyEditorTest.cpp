// The property editor of the user's objects and its visualisation tab: the
// name tried when the name field loses the focus, the tabs of a path, a
// picture turned and sized, cancel, and what the editor must not write: a
// size, icon height, line width or line switch the object's kind does not
// show, or a distance the sliders cannot show.

#include "terrain/base/DialogHooks.h"
#include "terrain/base/EditableValueSlider.h"
#include "terrain/base/QImageButton.h"
#include "terrain/ui/ObjectVisualizationWidget.h"
#include "terrain/ui/SHPObjectPropertyEditDialog.h"
#include "terrain/userobjects/QtIconBuilder.h"
#include "terrain/userobjects/UserGeoObjectManager.h"
#include "terrain/userobjects/UserImagePOI.h"
#include "terrain/userobjects/UserLabelPOI.h"
#include "terrain/userobjects/UserPOI.h"
#include "terrain/userobjects/UserPath.h"

#include "shapelib/SHPObject.h"
#include "shapelib/SHPObjectDataPort.h"

#include "UiTestSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <ogrsf_frmts.h>

#include <map>
#include <memory>

namespace {

// Every field of the object's feature as text.
std::map<std::string, std::string> fieldsOf(ugo::UserGeoShapeObject* object)
{
    // The map is a copy in text form, so a state taken before an edit can be compared as a whole
    // with the state after it. An object without a feature gives an empty map.
    std::map<std::string, std::string> fields;
    OGRFeature* feature = ugo::featureOf(object->shapeObject());
    for (int i = 0; feature && i < feature->GetFieldCount(); ++i)
        fields[feature->GetFieldDefnRef(i)->GetNameRef()] = feature->GetFieldAsString(i);
    return fields;
}

// Members are destroyed in reverse order: the manager first, then the icon builder, then the
// folder with the files. Keep that order when adding members, since the manager works on files in
// the folder.
class ObjectPropertyEditor : public testing::Test {
protected:
    ObjectPropertyEditor()
    {
        uitest::freshConfiguration({});
        QDir(folder.path()).mkpath(QStringLiteral("html"));
        manager = std::make_unique<ugo::UserGeoObjectManager>(
            folder.path().toStdString(), "userdata", "Eigene Touren", "", false, nullptr);
        // The builder is installed as a plain pointer to a member of the fixture, so it must be in
        // place before a test creates objects or saves icons.
        ugo::IconBuilder::install(&builder);
    }
    // Uninstalled in the destructor's body, which runs before the members go, so no pointer to a
    // destroyed builder stays behind for the next test.
    ~ObjectPropertyEditor() override { ugo::IconBuilder::install(nullptr); }

    // Gives null when the object was not created or is not a shape object, so a test checks the
    // result before using it.
    ugo::UserGeoShapeObject* make(int kind, const wchar_t* name)
    {
        return dynamic_cast<ugo::UserGeoShapeObject*>(manager->root()->createObject(kind, name));
    }

    // A picture of two halves, red left and blue right.
    QString halves(int width, int height)
    {
        // The whole picture is filled blue first, then the columns below width / 2 are painted
        // red: at 400 x 200 those are columns 0 to 199. The two colours let a test see from single
        // pixels whether a picture was turned.
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(Qt::blue);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width / 2; ++x)
                image.setPixel(x, y, qRgb(255, 0, 0));
        // The size is part of the file name, so pictures of 400 x 200 and 200 x 100 can stand side
        // by side in the folder.
        const QString path = QDir(folder.path()).filePath(QStringLiteral("halves%1x%2.png").arg(width).arg(height));
        EXPECT_TRUE(image.save(path));
        return path;
    }

    QTemporaryDir folder;
    ugo::QtIconBuilder builder;
    std::unique_ptr<ugo::UserGeoObjectManager> manager;
};

} // namespace

// Leaving the field only tries the typed name: a refusal shows as tool tip, kept focus and
// selected text, while the object and the save count stay untouched whether the name is good or
// not.
TEST_F(ObjectPropertyEditor, LeavingTheNameFieldTriesTheNameAndKeepsTheOldOne)
{
    ugo::UserGeoShapeObject* point = make(ugo::UserObject::LabelPOIKind, L"Gipfel");
    // This second object exists only so that its name is taken when it is typed for the first one.
    ASSERT_NE(make(ugo::UserObject::LabelPOIKind, L"Alm"), nullptr);
    ASSERT_NE(point, nullptr);
    SHPObjectPropertyEditDialog dialog(nullptr, point);
    SHPObjectPropertyWidget* widget = dialog.propertyWidget();
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Eigenschaften"));
    dialog.show();
    dialog.activateWindow();
    // Without an active window the field gets no real keyboard focus, and the checks on losing and
    // keeping it would mean nothing.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog, uitest::kActivationTimeout));
    const int saves = manager->saveCount();

    struct Case {
        const char* typed;
        QString tip;
        bool firstTab;
    };
    // The two refusals differ in the tab: a forbidden character leaves the current tab alone,
    // while a name already in use brings the first tab to the front. The last name is good, so it
    // must also clear the tip left by the refusal before it.
    const Case cases[] = {
        { "Gipfel.neu", QStringLiteral("Die Zeichen ./\\+*? dürfen in einem Namen nicht verwendet werden."), false },
        { "Alm", QStringLiteral("Ein Objekt mit diesem Namen existiert bereits!"), true },
        { "Gipfelkreuz", QString(), false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // Each round starts on the second tab, so that a jump to the first can be seen.
        widget->tabs()->setCurrentIndex(1);
        widget->nameEdit()->setFocus();
        widget->nameEdit()->selectAll();
        QTest::keyClicks(widget->nameEdit(), QString::fromUtf8(c.typed));
        // Tab takes the focus on.
        QTest::keyClick(widget->nameEdit(), Qt::Key_Tab);
        // Events still queued after the key press are handled before the tip and the focus are
        // read.
        QCoreApplication::processEvents();
        EXPECT_EQ(widget->nameEdit()->toolTip(), c.tip);
        EXPECT_EQ(widget->nameEdit()->hasFocus(), !c.tip.isEmpty()) << "a refused name keeps the focus";
        if (!c.tip.isEmpty()) {
            EXPECT_EQ(widget->nameEdit()->selectedText(), QString::fromUtf8(c.typed));
        }
        EXPECT_EQ(widget->tabs()->currentIndex(), c.firstTab ? 0 : 1);
        EXPECT_EQ(point->name(), L"Gipfel") << "the object keeps its name";
    }
    EXPECT_EQ(manager->saveCount(), saves) << "the trials are not saved";
    // Cancelled after the trials: nothing changed.
    const auto before = fieldsOf(point);
    // The distance and the height are changed in the widgets only. Comparing all fields after
    // reject() shows that neither reached the object's feature.
    widget->visualization()->setMinimumDistance(700);
    widget->heightBox()->setValue(77);
    dialog.reject();
    EXPECT_EQ(fieldsOf(point), before);
    EXPECT_EQ(point->name(), L"Gipfel");
}

// The path is given values its editor does not show (size, icon height, pole line) and distances
// beyond the sliders' range. Accepting the dialog must not replace them with what the hidden or
// limited widgets happen to hold.
TEST_F(ObjectPropertyEditor, APathShowsTwoTabsAndKeepsWhatTheyDoNotShow)
{
    auto* path = dynamic_cast<ugo::UserPath*>(make(ugo::UserObject::PathKind, L"Runde"));
    ASSERT_NE(path, nullptr);
    shp::SHPObjectDataPort* port = path->shapeObject()->dataPort();
    port->setSize(7.0f);
    port->setIconHeight(30.0f);
    port->setPoleLineVisible(true);
    port->setLineWidth(4.0f);
    port->setExtrusion(20.0f);
    path->setCullDistance(50000);
    path->setFadeDistance(40000);
    // Read back from the feature after the setters, so the comparison uses the text as it is
    // stored, not the numbers passed in.
    const auto before = fieldsOf(path);

    SHPObjectPropertyEditDialog dialog(nullptr, path);
    SHPObjectPropertyWidget* widget = dialog.propertyWidget();
    dialog.show();
    QTabWidget* tabs = widget->tabs();
    ASSERT_EQ(tabs->count(), 2);
    EXPECT_EQ(tabs->tabText(0), QStringLiteral("Visualisierung"));
    EXPECT_EQ(tabs->tabText(1), QStringLiteral("Visualisierungsparameter"));
    // isVisibleTo() asks whether a box would show if the widget itself were shown, so the result
    // does not hang on the window having appeared on the screen yet.
    EXPECT_TRUE(widget->extrusionBox()->isVisibleTo(widget));
    EXPECT_TRUE(widget->lineWidthBox()->isVisibleTo(widget));
    EXPECT_FALSE(widget->heightBox()->isVisibleTo(widget));
    EXPECT_FALSE(widget->lineBox()->isVisibleTo(widget));
    EXPECT_FALSE(widget->fontFamilyLabel()->isVisibleTo(widget));
    EXPECT_EQ(widget->extrusionBox()->value(), 20);
    EXPECT_EQ(widget->lineWidthBox()->value(), 4);

    // OK without a change: every field as it was (the sliders cannot show
    // 50 km, the hidden boxes hold 0).
    dialog.accept();
    EXPECT_EQ(fieldsOf(path), before);

    // The width changed: written; the rest stays.
    SHPObjectPropertyEditDialog again(nullptr, path);
    again.propertyWidget()->lineWidthBox()->setValue(9);
    again.accept();
    auto after = fieldsOf(path);
    EXPECT_EQ(std::stod(after["LINE_WIDTH"]), 9.0);
    // The old width is put back into the copy, so one comparison of the whole maps proves that no
    // other field moved.
    after["LINE_WIDTH"] = before.at("LINE_WIDTH");
    EXPECT_EQ(after, before);
}

// The counterpart of the path: here the icon height and the line switch are shown and written,
// while line width and size are hidden and must survive the same OK.
TEST_F(ObjectPropertyEditor, APointKeepsItsLineWidthAndItsChangesAreWritten)
{
    auto* point = dynamic_cast<ugo::UserLabelPOI*>(make(ugo::UserObject::LabelPOIKind, L"Gipfel"));
    ASSERT_NE(point, nullptr);
    shp::SHPObjectDataPort* port = point->shapeObject()->dataPort();
    port->setLineWidth(3.0f);
    port->setSize(12.0f);
    SHPObjectPropertyEditDialog dialog(nullptr, point);
    SHPObjectPropertyWidget* widget = dialog.propertyWidget();
    ASSERT_EQ(widget->tabs()->count(), 2) << "no picture tab for a label";
    widget->heightBox()->setValue(42);
    widget->lineBox()->setChecked(false);
    // The user files keep no link: the field takes none.
    EXPECT_FALSE(widget->linkEdit()->isEnabled());
    widget->nameEdit()->setText(QStringLiteral("Gipfelkreuz"));
    widget->visualization()->setObjectColor(Vector3f(1.0f, 0.0f, 0.0f));
    // Counted directly before OK, after the widgets were changed. Name, height, line switch and
    // colour then have to reach the file in a single save, not one for each field.
    const int saves = manager->saveCount();
    dialog.accept();
    EXPECT_EQ(manager->saveCount(), saves + 1) << "one save for the whole edit";
    auto fields = fieldsOf(point);
    EXPECT_EQ(point->name(), L"Gipfelkreuz");
    // The number fields are compared as numbers, since their text may carry decimals, as in 42
    // against 42.000.
    EXPECT_EQ(std::stod(fields["ICON_HOEHE"]), 42.0);
    EXPECT_EQ(fields["LINE"], "0");
    EXPECT_EQ(std::stod(fields["LINE_WIDTH"]), 3.0) << "a point shows no line width";
    EXPECT_EQ(std::stod(fields["SIZE"]), 12.0) << "a label shows no size";
    EXPECT_EQ(point->color(), Vector3f(1.0f, 0.0f, 0.0f));
}

// The picture is followed from the file through the boxes and the preview to the icon on disk. Its
// two colours show at each stage which way round it is.
TEST_F(ObjectPropertyEditor, APictureIsSizedByItsProportionsAndTurnedTwiceLeftSavesTheTurnedIcon)
{
    auto* picture = dynamic_cast<ugo::UserImagePOI*>(make(ugo::UserObject::ImagePOIKind, L"Foto"));
    ASSERT_NE(picture, nullptr);
    picture->setImage(halves(400, 200).toStdString(), 0.0f);
    SHPObjectPropertyEditDialog dialog(nullptr, picture);
    SHPObjectPropertyWidget* widget = dialog.propertyWidget();
    dialog.show();
    ASSERT_EQ(widget->tabs()->count(), 3);
    EXPECT_EQ(widget->tabs()->tabText(0), QStringLiteral("Bild"));
    EXPECT_FALSE(widget->imagePath().isEmpty());
    EXPECT_EQ(widget->fileLabel()->toolTip(), widget->imagePath());

    // 200 x 100 at size 50: 50 x 25, aspect 2.
    const QString small = halves(200, 100);
    ASSERT_TRUE(widget->loadImage(small, 50));
    EXPECT_FLOAT_EQ(widget->aspect(), 2.0f);
    EXPECT_EQ(widget->widthBox()->value(), 50);
    EXPECT_EQ(widget->imageHeightBox()->value(), 25);
    EXPECT_EQ(widget->imagePath(), small);
    // The picture's own, 400 x 200, likewise; the boxes hold each other.
    const std::string hover = picture->shapeObject()->dataPort()->getHoverImage();
    ASSERT_TRUE(widget->loadImage(QString::fromStdString(picture->sideFilePath(hover)), 50));
    EXPECT_FLOAT_EQ(widget->aspect(), 2.0f);
    EXPECT_EQ(widget->widthBox()->value(), 50);
    EXPECT_EQ(widget->imageHeightBox()->value(), 25);
    // The aspect is width over height, so with 2.0 a height of 40 drives the width box to 80.
    // Before, it was the width of 50 that went with a height of 25.
    widget->imageHeightBox()->setValue(40);
    EXPECT_EQ(widget->widthBox()->value(), 80);
    // The preview is a square of 100 x 100. A picture of 400 x 200 shrinks to 100 x 50 and sits in
    // the middle, from about row 25 to row 75, so the pixel at row 50 lies inside it and the one
    // at row 10 on the white ground.
    const QImage preview = widget->preview()->pixmap(Qt::ReturnByValue).toImage();
    EXPECT_EQ(preview.size(), QSize(100, 100));
    EXPECT_EQ(preview.pixelColor(5, 50), QColor(Qt::red)) << "scaled to 100 wide";
    EXPECT_EQ(preview.pixelColor(50, 10), QColor(Qt::white)) << "above the 100 x 50 picture";

    // Each click to the left takes off 90 degrees, and two of them add up to -180 instead of being
    // folded to +180.
    QTest::mouseClick(widget->rotateLeftButton(), Qt::LeftButton);
    QTest::mouseClick(widget->rotateLeftButton(), Qt::LeftButton);
    EXPECT_FLOAT_EQ(widget->rotation(), -180.0f);
    const QImage turned = widget->preview()->pixmap(Qt::ReturnByValue).toImage();
    EXPECT_EQ(turned.pixelColor(5, 50), QColor(Qt::blue)) << "turned half round";
    dialog.accept();

    // Read back from the file after OK, so this checks what was saved, not the preview.
    const QImage icon(QString::fromStdString(picture->sideFilePath(picture->iconFileName())));
    ASSERT_FALSE(icon.isNull());
    // Sampled near the left edge at half height, where the unturned picture would be red. Limits
    // are used instead of an exact colour because scaling can blend it slightly.
    const QColor left = icon.pixelColor(4, icon.height() / 2);
    EXPECT_GT(left.blue(), 200) << "the saved icon is turned as well";
    EXPECT_LT(left.red(), 60);

    // A picture that is no picture loads nothing.
    QFile text(QDir(folder.path()).filePath(QStringLiteral("text.png")));
    // The name ends in .png but the content is plain text, so loading has to fail on the content,
    // and the path shown before must stay.
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("no picture");
    text.close();
    SHPObjectPropertyEditDialog other(nullptr, picture);
    const QString shown = other.propertyWidget()->imagePath();
    EXPECT_FALSE(other.propertyWidget()->loadImage(text.fileName(), 50));
    EXPECT_EQ(other.propertyWidget()->imagePath(), shown);
}

// Each distance limits the other slider, within fixed bounds of their own. The values are set in
// an order that makes first the fixed bound and then the other distance the one that counts.
TEST_F(ObjectPropertyEditor, TheVisualisationTabCouplesTheDistancesAndTheExtrusionFollowsTheType)
{
    ObjectVisualizationWidget widget;
    EditableValueSlider* maximum = widget.maximumDistanceSlider();
    EditableValueSlider* minimum = widget.minimumDistanceSlider();
    EXPECT_EQ(widget.getObjectColor(), Vector3f(0.8f, 0.1f, 0.1f));
    EXPECT_DOUBLE_EQ(widget.getMaximumDistance(), 1000.0);
    EXPECT_DOUBLE_EQ(widget.getMinimumDistance(), 0.0);
    EXPECT_EQ(maximum->suffix(), QStringLiteral("m"));

    widget.setMaximumDistance(1000);
    widget.setMinimumDistance(100);
    // The lower end of the maximum is the larger of 250 and the current minimum: 250 while the
    // minimum is 100, 600 once the minimum is 600.
    EXPECT_DOUBLE_EQ(maximum->spinBox()->minimum(), 250.0);
    EXPECT_DOUBLE_EQ(minimum->spinBox()->maximum(), 1000.0);
    widget.setMinimumDistance(600);
    EXPECT_DOUBLE_EQ(maximum->spinBox()->minimum(), 600.0) << "the maximum cannot go below the minimum";
    // With the maximum at 700, a minimum of 900 is cut to 700.
    widget.setMaximumDistance(700);
    widget.setMinimumDistance(900);
    EXPECT_DOUBLE_EQ(widget.getMinimumDistance(), 700.0) << "nor the minimum above the maximum";
    widget.setMaximumDistance(5000);
    // The upper end of the minimum is the smaller of 1000 and the current maximum, so a maximum of
    // 5000 does not raise it past 1000.
    EXPECT_DOUBLE_EQ(minimum->spinBox()->maximum(), 1000.0);

    EXPECT_FALSE(widget.extrusionSlider()->isEnabled());
    widget.visualizationType()->setCurrentIndex(2);
    EXPECT_TRUE(widget.extrusionSlider()->isEnabled());
    widget.visualizationType()->setCurrentText(QStringLiteral("DOM"));
    EXPECT_FALSE(widget.extrusionSlider()->isEnabled());
    // The third type is chosen again so that the slider is enabled before the next change.
    // Otherwise it would already be off from "DOM", and the last check would prove nothing.
    widget.visualizationType()->setCurrentIndex(2);
    widget.visualizationType()->setCurrentText(QStringLiteral("Originalhöhe"));
    EXPECT_FALSE(widget.extrusionSlider()->isEnabled());
}

// OK with a name that "Umbenennen" would refuse: told in the same words,
// the dialog stays open, nothing is written; an emptied name included.
TEST_F(ObjectPropertyEditor, OkRefusesANameThatUmbenennenRefusesWithItsMessageAndKeepsTheDialogOpen)
{
    ugo::UserGeoShapeObject* point = make(ugo::UserObject::LabelPOIKind, L"Gipfel");
    ASSERT_NE(point, nullptr);
    // One object and one group hold names that are typed below, because a name is refused when
    // either kind already uses it.
    ASSERT_NE(make(ugo::UserObject::LabelPOIKind, L"Alm"), nullptr);
    ASSERT_NE(manager->root()->createGroup(L"Hütten"), nullptr);
    struct Case {
        const char* typed;
        QString message;
    };
    // Blanks alone count as an empty name and get the same message. The name with letters outside
    // the western character set has just the offending ones listed, while the umlaut in "Hütten"
    // is accepted as a character and refused only because the group has that name.
    const Case cases[] = {
        { "", ugo::UserGeoObjectManagerUIAdapter::invalidNameMessage(QString()) },
        { "   ", ugo::UserGeoObjectManagerUIAdapter::invalidNameMessage(QString()) },
        { "Gipfel/Kreuz",
            QString::fromUtf8("Der von Ihnen eingegebene Name \"Gipfel/Kreuz\" enthält ungültige Zeichen!\nDie Zeichen "
                              "./\\+*? dürfen in einem Namen nicht verwendet werden.") },
        { "\u0141omnica \u2013 Nord",
            QString::fromUtf8("Der von Ihnen eingegebene Name \"\u0141omnica \u2013 Nord\" enthält Zeichen, die in "
                              "den Benutzerdateien nicht gespeichert werden können: \u0141\u2013\nBitte verwenden Sie "
                              "Buchstaben des westeuropäischen Zeichensatzes.") },
        { "Alm",
            QStringLiteral("Das Benutzerobjekt \"Gipfel\" konnte nicht umbenannt werden, da ein Benutzerobjekt oder "
                           "eine Gruppe unter dem angegebenen Namen bereits existiert!") },
        { "Hütten",
            QStringLiteral("Das Benutzerobjekt \"Gipfel\" konnte nicht umbenannt werden, da ein Benutzerobjekt oder "
                           "eine Gruppe unter dem angegebenen Namen bereits existiert!") },
    };
    // The first two expected texts come from the program itself, so this makes sure that they are
    // real messages and not empty strings that would match an empty box.
    EXPECT_FALSE(cases[0].message.isEmpty());
    const auto fieldsBefore = fieldsOf(point);
    const int saves = manager->saveCount();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        SHPObjectPropertyEditDialog dialog(nullptr, point);
        QStringList shown;
        const auto saved = dialogHooks().runDialog;
        // The hook stands in for running a modal box: it notes the text and answers OK at once, so
        // the test does not wait for a user. It holds a reference to the list of this round.
        dialogHooks().runDialog = [&shown](QDialog& box) {
            if (auto* message = qobject_cast<QMessageBox*>(&box))
                shown << message->text();
            return int(QMessageBox::Ok);
        };
        dialog.show();
        dialog.propertyWidget()->nameEdit()->setText(QString::fromUtf8(c.typed));
        QTest::mouseClick(dialog.okButton(), Qt::LeftButton);
        // Put back before the first assertion: a failing ASSERT leaves the test at once, and the
        // hook would otherwise outlive the list it refers to.
        dialogHooks().runDialog = saved;
        // Exactly one box for each refusal: none would leave the user without a reason, and a
        // second would tell it twice.
        ASSERT_EQ(shown.size(), 1);
        EXPECT_EQ(shown.front(), c.message);
        EXPECT_TRUE(dialog.isVisible()) << "the dialog stays open";
        EXPECT_NE(dialog.result(), int(QDialog::Accepted));
        // Closes the dialog that the refusal kept open. The next name gets a new dialog, so no
        // text or state carries over from one case to the next.
        dialog.reject();
    }
    EXPECT_EQ(point->name(), L"Gipfel");
    // Checked after all refusals together, with the fields and the save count taken before the
    // first of them.
    EXPECT_EQ(fieldsOf(point), fieldsBefore);
    EXPECT_EQ(manager->saveCount(), saves) << "nothing refused is written";

    // A good name goes through, and the object keeps its place in its group.
    SHPObjectPropertyEditDialog dialog(nullptr, point);
    dialog.show();
    dialog.propertyWidget()->nameEdit()->setText(QStringLiteral("Gipfelkreuz"));
    // The real button is clicked here as well, so the good name takes the same way as the refused
    // ones, and this time the dialog ends as accepted.
    QTest::mouseClick(dialog.okButton(), Qt::LeftButton);
    EXPECT_EQ(dialog.result(), int(QDialog::Accepted));
    EXPECT_EQ(point->name(), L"Gipfelkreuz");
}
