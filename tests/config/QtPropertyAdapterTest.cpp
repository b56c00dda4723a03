/*
 * Exercises text access to Qt properties, first through adapters built directly on an object and
 * then through adapters bound to keys of a named property set. A whole-property adapter converts
 * the complete value, while a component adapter reads the compound value, changes one part and
 * writes it back. The Shapes object held by the fixture is the common target, so later steps in a
 * test see the values earlier steps left behind. The binding tests create the PropertySet first,
 * because bindings find it by name. Shapes declares Q_OBJECT in a source file, which is why the
 * moc output is included at the very end.
 */
#include "config/QtPropertyAdapter.h"

#include "config/PropertyProvider.h"
#include "config/PropertySet.h"
#include "tests/QtTestApplication.h"
#include "tests/config/ConfigTestSupport.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPalette>
#include <QPointF>
#include <QRect>
#include <QSizeF>
#include <QWidget>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

// A toolkit object with one property of each compound type.
class Shapes : public QObject {
    Q_OBJECT
    Q_PROPERTY(QRect rect MEMBER rect)
    Q_PROPERTY(QSize size MEMBER size)
    Q_PROPERTY(QSizeF sizeF MEMBER sizeF)
    Q_PROPERTY(QPoint point MEMBER point)
    Q_PROPERTY(QPointF pointF MEMBER pointF)
    Q_PROPERTY(QRectF rectF MEMBER rectF)
    Q_PROPERTY(int number MEMBER number)
    Q_PROPERTY(QString readOnly READ readOnly)

public:
    // QRect stores its edges inclusively, so this rectangle has its right edge at 10 + 30 - 1 = 39
    // and its bottom at 20 + 40 - 1 = 59. The component tests depend on that arithmetic.
    QRect rect { 10, 20, 30, 40 };
    QSize size { 7, 8 };
    QSizeF sizeF { 1.5, 2.25 };
    QPoint point { -3, 4 };
    // 1e7 is large enough to be printed in exponent form, so the tests also cover that notation.
    QPointF pointF { 0.125, 1e7 };
    QRectF rectF { 0.5, 0.5, 2, 2 };
    int number = 5;
    QString readOnly() const { return "fixed"; }
};

namespace {

// Records propertyRegistered announcements.
struct Announcements {
    // Listening starts here, so an instance must exist before the bind call it is meant to
    // observe. The destructor disconnects because the signal outlives this object.
    Announcements() { props::propertyRegistered().connect(this, &Announcements::on); }
    ~Announcements() { props::propertyRegistered().disconnect(this, &Announcements::on); }
    void on(
        props::PropertyProvider* provider, props::IProperty* property, const std::string& key, const std::string& set)
    {
        // Adapters are announced on their own, without a provider.
        EXPECT_EQ(provider, nullptr);
        keys.push_back(key);
        sets.push_back(set);
        properties.push_back(property);
    }
    // The vectors grow together: index i in each of them belongs to the same announcement.
    std::vector<std::string> keys, sets;
    std::vector<props::IProperty*> properties;
};

class QtPropertyAdapters : public ::testing::Test {
protected:
    // Qt needs an application object before the first widget is constructed. Shapes is a plain
    // QObject, so it can already exist as a fixture member at this point.
    void SetUp() override { testsupport::qtApplication(); }
    Shapes shapes;
};

TEST_F(QtPropertyAdapters, WholePropertyReadsAndWritesText)
{
    std::unique_ptr<QtPropertyAdapter> number(createQtPropertyAdapter(&shapes, "number"));
    ASSERT_NE(number, nullptr);
    EXPECT_STREQ(number->name(), "number");
    // The adapter presents itself as a string property whatever the Qt type behind it is; here
    // that type is int.
    EXPECT_EQ(number->typeInfo(), typeid(std::string));
    EXPECT_STREQ(number->typeName(), typeid(std::string).name());
    EXPECT_EQ(number->get(), "5");
    number->set("42");
    EXPECT_EQ(shapes.number, 42);
    // Text that does not convert to the property's type is dropped, and the object keeps its last
    // good value.
    number->set("not a number");
    EXPECT_EQ(shapes.number, 42);

    std::unique_ptr<QtPropertyAdapter> readOnly(createQtPropertyAdapter(&shapes, "readOnly"));
    EXPECT_EQ(readOnly->get(), "fixed");
    readOnly->set("other");
    EXPECT_EQ(readOnly->get(), "fixed");

    // Meta-object casts by name reach both bases.
    EXPECT_EQ(number->qt_metacast("QtPropertyAdapter"), static_cast<void*>(number.get()));
    // The base subobject may lie at a different address than the adapter itself, so the expected
    // pointer has to pass through the base type before it becomes void*.
    EXPECT_EQ(number->qt_metacast("props::ReadWriteProperty"),
        static_cast<void*>(static_cast<props::ReadWriteProperty*>(number.get())));
    EXPECT_STREQ(number->metaObject()->className(), "QtPropertyAdapter");
}

TEST_F(QtPropertyAdapters, MissingPropertiesGiveNullOrThrow)
{
    EXPECT_EQ(createQtPropertyAdapter(&shapes, "nothing"), nullptr);
    EXPECT_EQ(createQtPropertyAdapter(nullptr, "rect"), nullptr);
    EXPECT_EQ(bindQtProperty(&shapes, "nothing", "K", "no set", true), nullptr);
    configtest::CapturedLog log(100);
    try {
        // A constructor cannot answer with null as the factory functions do, so it throws, and the
        // same message also goes to the log as an error line.
        QtPropertyAdapter direct(&shapes, "nothing");
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Could not bind to QT property \"nothing\"!");
    }
    EXPECT_NE(log.err().find("[e] Could not bind to QT property \"nothing\"!"), std::string::npos);
}

TEST_F(QtPropertyAdapters, RectangleComponents)
{
    // An unknown or empty component name does not stop construction. Such an adapter reads as
    // empty text and ignores writes.
    QtSubPropertyAdapter x(&shapes, "rect", "x"), y(&shapes, "rect", "y"), w(&shapes, "rect", "width"),
        h(&shapes, "rect", "height"), bad(&shapes, "rect", "depth"), none(&shapes, "rect", "");
    EXPECT_EQ(x.get(), "10");
    EXPECT_EQ(y.get(), "20");
    EXPECT_EQ(w.get(), "30");
    EXPECT_EQ(h.get(), "40");
    EXPECT_EQ(bad.get(), "");
    EXPECT_EQ(none.get(), "");
    EXPECT_STREQ(x.name(), "rect");

    w.set("50");
    EXPECT_EQ(shapes.rect, QRect(10, 20, 50, 40));
    w.set("abc");
    EXPECT_EQ(shapes.rect, QRect(10, 20, 50, 40));
    bad.set("1");
    EXPECT_EQ(shapes.rect, QRect(10, 20, 50, 40));
    // Moving the left edge keeps the right one.
    x.set("30");
    // After the width became 50 the right edge was 10 + 50 - 1 = 59. Moving the left edge to 30
    // leaves 59 - 30 + 1 = 30 as the width.
    EXPECT_EQ(shapes.rect, QRect(30, 20, 30, 40));
    // The order of these two writes matters. Height 5 from y 20 puts the bottom at 24, and moving
    // the top to 22 then leaves 24 - 22 + 1 = 3. Writing y first would end with height 5.
    h.set("5");
    y.set("22");
    EXPECT_EQ(shapes.rect, QRect(30, 22, 30, 3));
}

TEST_F(QtPropertyAdapters, SizeAndPointComponents)
{
    struct Case {
        const char* property;
        const char* component;
        const char* before;
        const char* written;
        const char* after;
    };
    // Equal before and after texts mark a write that must be refused, such as "4.5" for the
    // integer point. Doubles come back with six significant digits, so 1234567 reads as
    // 1.23457e+06.
    const Case cases[] = {
        { "size", "width", "7", "9", "9" }, { "size", "height", "8", "x", "8" }, { "size", "x", "", "1", "" },
        { "sizeF", "width", "1.5", "2.75", "2.75" }, { "sizeF", "height", "2.25", "1/2", "2.25" },
        { "point", "x", "-3", "11", "11" }, { "point", "y", "4", "4.5", "4" },
        { "pointF", "x", "0.125", "-1e-3", "-0.001" }, { "pointF", "y", "1e+07", "1234567", "1.23457e+06" },
        { "rectF", "x", "", "3", "" }, // rectangles of doubles have no components
        { "number", "x", "5", "6", "6" }, // other types: the whole value
    };
    for (const Case& c : cases) {
        QtSubPropertyAdapter a(&shapes, c.property, c.component);
        EXPECT_EQ(a.get(), c.before) << c.property << "/" << c.component;
        a.set(c.written);
        EXPECT_EQ(a.get(), c.after) << c.property << "/" << c.component;
    }
    // The names follow from the type held in the variant, so a default-constructed value is
    // enough.
    EXPECT_EQ(subPropertyNames(QVariant(QSize())), (QStringList { "width", "height" }));
    EXPECT_EQ(subPropertyNames(QVariant(QPointF())), (QStringList { "x", "y" }));
    EXPECT_TRUE(subPropertyNames(QVariant(QRectF())).isEmpty());
    EXPECT_TRUE(subPropertyNames(QVariant(5)).isEmpty());
}

TEST_F(QtPropertyAdapters, PaletteColours)
{
    QWidget widget;
    // The widget's palette can only be changed by altering a copy and setting it back.
    QPalette palette = widget.palette();
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x80, 0x80, 0x80));
    widget.setPalette(palette);

    QtSubPropertyAdapter disabledText(&widget, "palette", "Disabled/ButtonText");
    EXPECT_EQ(disabledText.get(), "#808080");
    // Any colour name Qt understands can be written, but reading gives the #rrggbb form.
    disabledText.set("red");
    EXPECT_EQ(widget.palette().color(QPalette::Disabled, QPalette::ButtonText), QColor(Qt::red));
    EXPECT_EQ(disabledText.get(), "#ff0000");
    disabledText.set("nocolour");
    EXPECT_EQ(disabledText.get(), "#ff0000");

    // QPalette::Normal and QPalette::Active are the same enum value, so both spellings must reach
    // one colour.
    QtSubPropertyAdapter normal(&widget, "palette", "Normal/Window"), active(&widget, "palette", "Active/Window");
    normal.set("#123456");
    EXPECT_EQ(active.get(), "#123456");
    active.set("#abcdef");
    EXPECT_EQ(normal.get(), "#abcdef");

    QtSubPropertyAdapter unknown(&widget, "palette", "Sideways/Window");
    EXPECT_EQ(unknown.get(), "");
    unknown.set("blue");
    EXPECT_EQ(active.get(), "#abcdef");

    const QStringList names = subPropertyNames(QVariant(widget.palette()));
    // Normal is listed as well as Active although they share colours. The numbers fit four groups
    // of eight roles: index 9 is 8 + 1, the second role of the second group.
    ASSERT_EQ(names.size(), 32);
    EXPECT_EQ(names.front(), "Active/Window");
    EXPECT_EQ(names[9], "Disabled/WindowText");
    EXPECT_EQ(names.back(), "Normal/BrightText");
}

TEST_F(QtPropertyAdapters, AdaptersOfADestroyedObjectAreInert)
{
    auto* label = new QLabel("hello");
    std::unique_ptr<QtPropertyAdapter> text(createQtPropertyAdapter(label, "text"));
    QtSubPropertyAdapter width(label, "geometry", "width");
    EXPECT_EQ(text->get(), "hello");
    delete label;
    // The adapter outlives its object and must notice the deletion instead of keeping a dangling
    // pointer.
    EXPECT_EQ(text->object(), nullptr);
    EXPECT_EQ(text->get(), "");
    EXPECT_EQ(width.get(), "");
    // There is nothing to compare after these writes; they only have to return without touching
    // the deleted label.
    text->set("again");
    width.set("10");
}

TEST_F(QtPropertyAdapters, BindingARectangleAnnouncesFiveAdaptersWholePropertyLast)
{
    props::PropertySet set("QtAdapterBindTest", true);
    // Stored before the bind, so that apply has a value to push into the object.
    set.setValue("TOOLTIPS/GEOMETRY/width", "60");
    Announcements announced;
    QtPropertyAdapter* whole = bindQtProperty(&shapes, "rect", "TOOLTIPS/GEOMETRY", "QtAdapterBindTest", true);
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(announced.keys,
        (std::vector<std::string> { "TOOLTIPS/GEOMETRY/x", "TOOLTIPS/GEOMETRY/y", "TOOLTIPS/GEOMETRY/width",
            "TOOLTIPS/GEOMETRY/height", "TOOLTIPS/GEOMETRY" }));
    EXPECT_EQ(announced.sets, std::vector<std::string>(5, "QtAdapterBindTest"));
    EXPECT_EQ(announced.properties.back(), static_cast<props::IProperty*>(whole));
    // With apply the stored value reached the object; the set made entries
    // for the others from the object's values.
    EXPECT_EQ(shapes.rect, QRect(10, 20, 60, 40));
    EXPECT_EQ(set.firstValue("TOOLTIPS/GEOMETRY/x"), "10");
    EXPECT_EQ(set.firstValue("TOOLTIPS/GEOMETRY/height"), "40");
    ASSERT_TRUE(set.hasEntry("TOOLTIPS/GEOMETRY"));

    // Later changes of the entries are written into the object.
    set.setValue("TOOLTIPS/GEOMETRY/height", "15");
    EXPECT_EQ(shapes.rect, QRect(10, 20, 60, 15));

    // Deleting adapters withdraws their bindings: the set never writes
    // through a deleted adapter.
    std::vector<props::IProperty*> made = announced.properties;
    // The component adapters derive from QtPropertyAdapter, so one cast serves all five announced
    // properties.
    for (props::IProperty* p : made)
        delete dynamic_cast<QtPropertyAdapter*>(p);
    set.setValue("TOOLTIPS/GEOMETRY/height", "16");
    EXPECT_EQ(shapes.rect, QRect(10, 20, 60, 15));
}

TEST_F(QtPropertyAdapters, ApplyWritesComponentsFirstThenTheWholeProperty)
{
    props::PropertySet set("QtAdapterApplyTest", true);
    set.setValue("S/width", "100");
    set.setValue("S", "3x4"); // not convertible to a size: the components stay
    ASSERT_NE(bindQtProperty(&shapes, "size", "S", "QtAdapterApplyTest", true), nullptr);
    // The width entry turns 7x8 into 100x8 first. The whole-property entry follows, and since
    // "3x4" is no size it changes nothing.
    EXPECT_EQ(shapes.size, QSize(100, 8));

    shapes.number = 1;
    set.setValue("N", "77");
    ASSERT_NE(bindQtProperty(&shapes, "number", "N", "QtAdapterApplyTest", false), nullptr);
    EXPECT_EQ(shapes.number, 1); // without apply only later changes arrive
    set.setValue("N", "78");
    EXPECT_EQ(shapes.number, 78);
}

TEST_F(QtPropertyAdapters, ApplyToAMissingSetThrows)
{
    EXPECT_THROW(bindQtProperty(&shapes, "point", "P", "QtAdapterNoSuchSet", true), std::runtime_error);
    // This factory takes the component before the property, the reverse of the
    // QtSubPropertyAdapter constructor. Both are strings, so the compiler cannot notice a swap.
    EXPECT_THROW(
        createQtSubPropertyAdapter(&shapes, "x", "point", "P", "QtAdapterNoSuchSet", true), std::runtime_error);
    // The missing property is found before the set is looked up, so the result is null and not an
    // exception.
    EXPECT_EQ(createQtSubPropertyAdapter(&shapes, "x", "nothing", "P", "QtAdapterNoSuchSet", true), nullptr);
}

} // namespace

#include "QtPropertyAdapterTest.moc"
