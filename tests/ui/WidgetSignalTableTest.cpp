// The widget kit's signal and slot table (data/widget-signals.txt) checked
// against the classes' meta-objects: base class, casts by name, and every
// listed signal and slot with its kind, access, parameter names, return type
// and declaration order; string-based connections to the overloads.
#include "tests/ui/UiTestSupport.h"

#include "foundation/FileUpdateJobRegistryQt.h"
#include "terrain/ui/AdvertisementDialog.h"
#include "terrain/ui/CheckableTabWidget.h"
#include "terrain/ui/ColorChooserWidget.h"
#include "terrain/base/CoordinateFormating.h"
#include "terrain/base/CoordinateWidget.h"
#include "terrain/ui/CustomSplitter.h"
#include "terrain/base/DateRangeWidget.h"
#include "terrain/base/EditableValueSlider.h"
#include "terrain/ui/ExclusiveExplorerPanelWidgetManager.h"
#include "terrain/ui/ExplorerPanel.h"
#include "terrain/ui/FancyButton.h"
#include "terrain/ui/FancyToggleHandler.h"
#include "terrain/base/FileChooserWidget.h"
#include "terrain/ui/FlashButtonManager.h"
#include "terrain/ui/FogOptionsWidget.h"
#include "terrain/ui/GridOptionsWidget.h"
#include "terrain/ui/HTMLConfigSelectionWidget.h"
#include "terrain/ui/HtmlWidgetCloseOnOpenLink.h"
#include "terrain/ui/HtmlWindow.h"
#include "terrain/base/ImageViewerWidget.h"
#include "terrain/ui/LiveBoxWidget.h"
#include "terrain/ui/MainWidget.h"
#include "terrain/widget/MapDisplayWidget.h"
#include "terrain/base/OkCancelDialog.h"
#include "terrain/ui/PropertyWidget.h"
#include "terrain/base/QImageButton.h"
#include "terrain/ui/SettingDialog.h"
#include "terrain/ui/TextEditorDialog.h"

#include <QFile>
#include <QMetaMethod>
#include <QTextStream>

#include <map>
#include <set>
#include <sstream>
#include <vector>

namespace signaltabletest {

// One signal or slot row of the table, brought into the form in which Qt's QMetaMethod reports the
// same facts, so that differences() can compare the two directly.
struct Method {
    QString kind; // signal, slot, vslot
    QString access;
    QByteArray signature;
    QByteArray returnType; // empty: void
    // Holds one entry per argument, with an empty array for an unnamed one, as
    // QMetaMethod::parameterNames does.
    QList<QByteArray> names;
    int line = 0;
};

// A "class" line of the table together with the rows that follow it up to the next such line.
struct KitClass {
    QString name;
    QString base;
    QStringList casts;
    // Kept in the order of the table, because differences() checks the declaration order against
    // it.
    std::vector<Method> methods;
};

// Reads the table line by line: "class FancyFlashButtonCaller QObject" starts a class, and a row
// such as "slot public trigger()" is added to the class started last. Malformed lines are reported
// with EXPECT, since gtest's ASSERT macros cannot be used in a function that returns a value; the
// reader then skips the line and goes on.
std::vector<KitClass> readTable()
{
    std::vector<KitClass> classes;
    QFile file(QStringLiteral(VELMAROK_TEST_DATA_DIR "/widget-signals.txt"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text)) << file.fileName().toStdString();
    QTextStream in(&file);
    int number = 0;
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        // Counts blank lines and remarks too, so that the number in a message is the line's place
        // in the text file.
        ++number;
        // After this test the trimmed line holds at least one word, which makes words[0] valid
        // below.
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        QStringList words = line.split(' ', Qt::SkipEmptyParts);
        if (words[0] == QLatin1String("class")) {
            EXPECT_GE(words.size(), 3) << "line " << number;
            // EXPECT does not leave the function, so the size is tested a second time to keep
            // words[2] in range.
            if (words.size() < 3)
                continue;
            // The words after the base class become the casts; mid(3) gives an empty list when
            // there are none.
            classes.push_back({ words[1], words[2], words.mid(3), {} });
            continue;
        }
        EXPECT_FALSE(classes.empty()) << "line " << number;
        EXPECT_GE(words.size(), 3) << "line " << number;
        // Guards classes.back() and words[2], both of which would be undefined behaviour on a row
        // before the first class or on a row that is too short.
        if (classes.empty() || words.size() < 3)
            continue;
        Method method;
        method.kind = words[0];
        method.access = words[1];
        // indexOfMethod looks for normalised signatures, so the text is put into that form once
        // here. The line has already been split at spaces, so a signature in the table must be
        // written without them.
        method.signature = QMetaObject::normalizedSignature(words[2].toLatin1().constData());
        method.line = number;
        int next = 3;
        // The return type is optional. For "slot public value() -> int" there are five words, the
        // arrow is words[3], returnType becomes "int" and next moves to 5, past the end, so no
        // names are read. Asking for next + 1 makes sure that a word follows the arrow.
        if (words.size() > next + 1 && words[next] == QLatin1String("->")) {
            method.returnType = words[next + 1].toLatin1();
            next += 2;
        }
        // One argument more than there are commas, except for an empty list:
        // "setPosition(GeodCoordd,double)" has one comma and gives 2, "trigger()" gives 0.
        const int arguments = method.signature.count(',') + (method.signature.endsWith("()") ? 0 : 1);
        if (words.size() > next) {
            // Names are separated by commas and "-" marks an unnamed argument, so "index,-" yields
            // "index" and an empty name.
            for (const QString& name : words[next].split(','))
                method.names << (name == QLatin1String("-") ? QByteArray() : name.toLatin1());
        } else {
            // A row without names claims that its arguments are unnamed. It gets that many empty
            // entries, so a class that does name them is still reported as different.
            for (int i = 0; i < arguments; ++i)
                method.names << QByteArray();
        }
        // Catches a row whose names and arguments do not add up, which would otherwise show later
        // as a difference of the class.
        EXPECT_EQ(method.names.size(), arguments) << "line " << number;
        classes.back().methods.push_back(method);
    }
    return classes;
}

// The kit's classes as the program has them now.
const std::map<QString, const QMetaObject*>& builtClasses()
{
    // Built on the first call and shared afterwards, so an iterator from one call may be compared
    // with end() from another, as the test does. The keys are the names used in the table; a class
    // has to be entered here before its rows are checked.
    static const std::map<QString, const QMetaObject*> classes {
        { "CoordinateFormating", &CoordinateFormating::staticMetaObject },
        { "CustomSplitter", &CustomSplitter::staticMetaObject },
        { "CustomSplitterHandle", &CustomSplitterHandle::staticMetaObject },
        { "CustomTabBar", &CustomTabBar::staticMetaObject },
        { "DateRangeWidget", &DateRangeWidget::staticMetaObject },
        { "FileUpdateJobRegistryQt", &FileUpdateJobRegistryQt::staticMetaObject },
        { "HtmlWindow", &HtmlWindow::staticMetaObject },
        { "QImageButton", &QImageButton::staticMetaObject },
        { "OkCancelDialog", &OkCancelDialog::staticMetaObject },
        { "FlashButtonManager", &FlashButtonManager::staticMetaObject },
        { "FogOptionsWidget", &FogOptionsWidget::staticMetaObject },
        { "HtmlWidgetCloseOnOpenLink", &HtmlWidgetCloseOnOpenLink::staticMetaObject },
        { "ImageViewerWidget", &ImageViewerWidget::staticMetaObject },
        { "MapDisplayWidget", &MapDisplayWidget::staticMetaObject },
        { "PropertyWidget", &PropertyWidget::staticMetaObject },
        { "TextEditorDialog", &TextEditorDialog::staticMetaObject },
        { "FancyButton", &FancyButton::staticMetaObject },
        { "FancyFlashButtonCaller", &FancyFlashButtonCaller::staticMetaObject },
        { "FancyImage", &FancyImage::staticMetaObject },
        { "FancyToggleHandler", &FancyToggleHandler::staticMetaObject },
        { "AdvertisementDialog", &AdvertisementDialog::staticMetaObject },
        { "CheckBox", &CheckBox::staticMetaObject },
        { "CheckableTabWidget", &CheckableTabWidget::staticMetaObject },
        { "ColorChooserWidget", &ColorChooserWidget::staticMetaObject },
        { "CoordinateWidget", &CoordinateWidget::staticMetaObject },
        { "EditableValueSlider", &EditableValueSlider::staticMetaObject },
        { "ExplorerPanel", &ExplorerPanel::staticMetaObject },
        { "ExclusiveExplorerPanelWidgetManager", &ExclusiveExplorerPanelWidgetManager::staticMetaObject },
        { "FontChooser", &FontChooser::staticMetaObject },
        { "GridOptionsWidget", &GridOptionsWidget::staticMetaObject },
        { "HTMLConfigSelectionWidget", &HTMLConfigSelectionWidget::staticMetaObject },
        { "MainWidget", &MainWidget::staticMetaObject },
        { "SettingDialog", &SettingDialog::staticMetaObject },
        { "FileChooserWidget", &FileChooserWidget::staticMetaObject },
    };
    return classes;
}

// The differences between the table and the program as it stands, with the
// reasons, in data/widget-signals-known.txt: a difference that is not
// listed there fails, and so does a listed one that is gone.
std::set<std::string> knownDifferences()
{
    // The lines must repeat the text made by differences() word for word, for instance
    // "FancyFlashButtonCaller::trigger() is public", because the two sets are compared as plain
    // strings.
    std::set<std::string> known;
    QFile file(QStringLiteral(VELMAROK_TEST_DATA_DIR "/widget-signals-known.txt"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text)) << file.fileName().toStdString();
    QTextStream in(&file);
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (!line.isEmpty() && !line.startsWith('#'))
            known.insert(line.toStdString());
    }
    return known;
}

// Gives the access in the words the table uses, so that the result can be compared with
// Method::access as text.
const char* accessName(QMetaMethod::Access access)
{
    switch (access) {
    case QMetaMethod::Private:
        return "private";
    case QMetaMethod::Protected:
        return "protected";
    default:
        return "public";
    }
}

// What differs between the table and the class, one line per difference.
std::vector<std::string> differences(const KitClass& kit, const QMetaObject& meta)
{
    std::vector<std::string> found;
    // Also used for differences of the class as a whole, which is why those read "Name:: base ..."
    // with nothing after the colons.
    const std::string prefix = kit.name.toStdString() + "::";
    if (QLatin1String(meta.className()) != kit.name)
        found.push_back(prefix + " meta-object named " + meta.className());
    // QObject has no superclass, hence the null test. A base without Q_OBJECT does not appear
    // here: Qt reports the nearest ancestor that has a meta-object of its own.
    const char* base = meta.superClass() ? meta.superClass()->className() : "(none)";
    if (QLatin1String(base) != kit.base)
        found.push_back(prefix + " base " + base + ", table " + kit.base.toStdString());
    // Lies below any valid index, so the first method found cannot count as out of order.
    int lastIndex = -1;
    for (const Method& method : kit.methods) {
        const std::string name = prefix + method.signature.toStdString();
        // The search includes inherited methods, and the index counts from the topmost base class.
        // Finding a method therefore does not yet show that this class declares it.
        const int index = meta.indexOfMethod(method.signature.constData());
        if (index < 0) {
            found.push_back(name + " missing");
            continue;
        }
        // Indexes below methodOffset belong to a base class. The loop climbs until it reaches the
        // class whose own range holds the index: with offsets of 0, 5 and 30 for three levels,
        // index 7 stops at the middle class and index 3 at the top one.
        if (index < meta.methodOffset()) {
            const QMetaObject* owner = meta.superClass();
            while (owner->superClass() && index < owner->methodOffset())
                owner = owner->superClass();
            found.push_back(name + " declared in " + owner->className());
        }
        const QMetaMethod m = meta.method(index);
        const bool signal = method.kind == QLatin1String("signal");
        // "slot" and "vslot" rows are treated alike here, since the meta-object does not record
        // whether a slot is virtual.
        if ((m.methodType() == QMetaMethod::Signal) != signal)
            found.push_back(name + (signal ? " is a slot" : " is a signal"));
        // Qt 5 makes every signal public.
        if (!signal && method.access != QLatin1String(accessName(m.access())))
            found.push_back(name + " is " + accessName(m.access()));
        // Number, order and spelling of the names all count. The names found are quoted in the
        // message so that an unnamed argument shows as a pair of empty quotes.
        if (m.parameterNames() != method.names) {
            std::ostringstream names;
            for (const QByteArray& n : m.parameterNames())
                names << " '" << n.toStdString() << "'";
            found.push_back(name + " parameter names" + names.str());
        }
        // Qt names the missing return type "void" while the table leaves it empty, so the two are
        // brought together before comparing.
        const QByteArray returns = QByteArray(m.typeName()) == "void" ? QByteArray() : QByteArray(m.typeName());
        if (returns != method.returnType)
            found.push_back(name + " returns " + m.typeName());
        // moc numbers a class's signals before its slots, and within each group by declaration, so
        // the table has to list them in that order too.
        if (index < lastIndex)
            found.push_back(name + " declared out of order");
        // Keeps the highest index so far, not the previous one. For the indexes 5, 3, 4, 6 both 3
        // and 4 are reported; compared with its neighbour alone, 4 would pass.
        lastIndex = std::max(lastIndex, index);
    }
    return found;
}

// Gathers the differences of the whole table first and then compares them with the known list in
// both directions, so the list can neither lag behind nor keep stale entries.
TEST(WidgetSignalTable, EveryBuiltClassMatchesItsTable)
{
    const std::vector<KitClass> table = readTable();
    // Without a minimum size, a table that was empty or cut short would let the loop check little
    // or nothing and still pass.
    ASSERT_GT(table.size(), 30u);
    std::vector<std::string> unknown;
    std::set<std::string> found;
    for (const KitClass& kit : table) {
        const auto built = builtClasses().find(kit.name);
        // Classes the program does not have are collected rather than failed one by one, which
        // gives a single message with their number and the first name.
        if (built == builtClasses().end()) {
            unknown.push_back(kit.name.toStdString());
            continue;
        }
        for (const std::string& difference : differences(kit, *built->second))
            found.insert(difference);
    }
    // A class of a later part is checked from the day it joins builtClasses.
    EXPECT_TRUE(unknown.empty()) << unknown.size() << " classes of the table are not built, the first "
                                 << (unknown.empty() ? "" : unknown.front());
    const std::set<std::string> known = knownDifferences();
    for (const std::string& difference : found)
        EXPECT_TRUE(known.count(difference)) << "new difference from the table: " << difference;
    for (const std::string& difference : known)
        EXPECT_TRUE(found.count(difference)) << "no longer differs (take it off the list): " << difference;
}

// Tests the comparison itself with hand-made rows, since a differences() that found nothing would
// let the table test pass unnoticed.
TEST(WidgetSignalTable, TheTableCatchesADifference)
{
    // A class that declares one slot differently from its table.
    KitClass kit { "FancyFlashButtonCaller", "QObject", {}, {} };
    Method trigger;
    trigger.kind = "slot";
    trigger.access = "public";
    trigger.signature = "trigger(int)";
    trigger.names << "index";
    kit.methods.push_back(trigger);
    const auto found = differences(kit, FancyFlashButtonCaller::staticMetaObject);
    // The class has no trigger(int), so the row ends at "missing" and its access and parameter
    // names are not compared: one difference, not several.
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0], "FancyFlashButtonCaller::trigger(int) missing");

    kit.methods[0].signature = "trigger()";
    kit.methods[0].names.clear();
    kit.methods[0].access = "private";
    kit.base = "QWidget";
    // Now the signature is right but base and access are wrong. The base is reported first because
    // differences() checks the class before its methods; the void return and the empty name list
    // agree and add nothing.
    EXPECT_EQ(differences(kit, FancyFlashButtonCaller::staticMetaObject),
        (std::vector<std::string> { "FancyFlashButtonCaller:: base QObject, table QWidget",
            "FancyFlashButtonCaller::trigger() is public" }));
}

// Signals of every shape the overloads take.
class Emitter : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void plain();
    void number(int value);
    void sender(QObject* object);
    void place(GeodCoordd position);
    void placeAt(GeodCoordd position, double height);
};

// Offers a slot with the same (int, bool) arguments as the tabChecked signal, so that the
// string-based connection has a matching partner.
class Receiver : public QObject {
    Q_OBJECT
public:
    QList<QPair<int, bool>> checks;
public Q_SLOTS:
    void onChecked(int index, bool checked) { checks << qMakePair(index, checked); }
};

// String-based connections are resolved at run time and yield a false result when a signature is
// unknown or the arguments do not fit, so the results of connect are what is tested; no signal has
// to be emitted.
TEST(WidgetSignalTable, OverloadsAreToldApartByTheirArguments)
{
    uitest::freshConfiguration();
    Emitter emitter;
    FlashButtonManager row(nullptr, nullptr, nullptr);
    EXPECT_TRUE(QObject::connect(&emitter, SIGNAL(plain()), &row, SLOT(buttonClicked())));
    EXPECT_TRUE(QObject::connect(&emitter, SIGNAL(number(int)), &row, SLOT(buttonClicked(int))));
    const QMetaObject& flash = FlashButtonManager::staticMetaObject;
    // If both look-ups failed they would return -1 and be equal, so this also shows that at least
    // one overload exists; the parameter count then pins down the one with the argument.
    EXPECT_NE(flash.indexOfSlot("buttonClicked()"), flash.indexOfSlot("buttonClicked(int)"));
    EXPECT_EQ(flash.method(flash.indexOfSlot("buttonClicked(int)")).parameterCount(), 1);

    CoordinateWidget coordinates;
    EXPECT_TRUE(QObject::connect(&emitter, SIGNAL(place(GeodCoordd)), &coordinates, SLOT(setPosition(GeodCoordd))));
    EXPECT_TRUE(QObject::connect(
        &emitter, SIGNAL(placeAt(GeodCoordd, double)), &coordinates, SLOT(setPosition(GeodCoordd, double))));
    const QMetaObject& coordinate = CoordinateWidget::staticMetaObject;
    // indexOfSlot takes the text as it is, so there is no space after the comma here, whereas
    // connect above normalises its signatures itself.
    EXPECT_NE(coordinate.indexOfSlot("setPosition(GeodCoordd)"), coordinate.indexOfSlot("setPosition(GeodCoordd,double)"));

    // tabChecked: a signal with (int, bool), a slot with (QObject*).
    CheckableTabWidget tabs;
    Receiver receiver;
    EXPECT_TRUE(QObject::connect(&tabs, SIGNAL(tabChecked(int, bool)), &receiver, SLOT(onChecked(int, bool))));
    EXPECT_TRUE(QObject::connect(&emitter, SIGNAL(sender(QObject*)), &tabs, SLOT(tabChecked(QObject*))));
    const QMetaObject& checkable = CheckableTabWidget::staticMetaObject;
    // One name serves a signal and a slot, so each is looked up by its full argument list and its
    // kind is read back.
    EXPECT_EQ(checkable.method(checkable.indexOfSignal("tabChecked(int,bool)")).methodType(), QMetaMethod::Signal);
    EXPECT_EQ(checkable.method(checkable.indexOfSlot("tabChecked(QObject*)")).methodType(), QMetaMethod::Slot);
    // The wrong pairing is refused.
    EXPECT_FALSE(QObject::connect(&emitter, SIGNAL(sender(QObject*)), &tabs, SIGNAL(tabChecked(int, bool))));
}

// A cast by name has to return the address of the base's part within the object. The expected
// value is therefore cast to the base first and to void* second; going straight to void* would
// give the address of the whole object.
TEST(WidgetSignalTable, CastsByNameGiveTheSecondBase)
{
    uitest::freshConfiguration();
    SettingDialog settings(nullptr);
    EXPECT_EQ(settings.qt_metacast("Ui::SettingBaseDialog"), static_cast<void*>(static_cast<Ui::SettingBaseDialog*>(&settings)));
    // The second base lies at another address than the object, so a cast that returned the
    // unadjusted pointer would be caught here.
    EXPECT_NE(settings.qt_metacast("Ui::SettingBaseDialog"), static_cast<void*>(&settings));

    HtmlWindow window(nullptr, false, false);
    EXPECT_EQ(window.qt_metacast("shp::SHPHtmlWidgetEventListener"),
        static_cast<void*>(static_cast<shp::SHPHtmlWidgetEventListener*>(&window)));

    QWidget owner;
    auto* popUp = new AdvertisementDialog(&owner);
    EXPECT_EQ(popUp->qt_metacast("shp::SHPSelectionEventListener"),
        static_cast<void*>(static_cast<shp::SHPSelectionEventListener*>(popUp)));
    // The dialog has two listener bases with separate addresses, so each name is checked against
    // its own static_cast.
    EXPECT_EQ(popUp->qt_metacast("shp::SHPHtmlWidgetEventListener"),
        static_cast<void*>(static_cast<shp::SHPHtmlWidgetEventListener*>(popUp)));

    HTMLConfigSelectionWidget start;
    EXPECT_EQ(start.qt_metacast("shp::SHPHtmlWidgetEventListener"),
        static_cast<void*>(static_cast<shp::SHPHtmlWidgetEventListener*>(&start)));

    FileUpdateJobRegistryQt registry;
    EXPECT_EQ(registry.qt_metacast("FileUpdateJobRegistry"),
        static_cast<void*>(static_cast<FileUpdateJobRegistry*>(&registry)));

    auto* box = new LiveBoxWidget(&owner, QSize(60, 60), 0, 0);
    EXPECT_EQ(box->qt_metacast("TranslatableWidget"), static_cast<void*>(static_cast<TranslatableWidget*>(box)));
    // The meta-object chain names QWidget alone as the base; TranslatableWidget is reached through
    // the cast by name tested just before.
    EXPECT_STREQ(LiveBoxWidget::staticMetaObject.superClass()->className(), "QWidget");
}

} // namespace signaltabletest

#include "WidgetSignalTableTest.moc"
