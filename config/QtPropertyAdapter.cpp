/*
 * Connects text entries of a property set to declared Qt properties, through adapters that read
 * and write by way of the meta-object. bindQtProperty asks subPropertyNames which parts the
 * current value has, makes an adapter for each part and one for the whole, copies stored entries
 * into the object if asked, and announces each adapter. A part is changed by reading the whole
 * value, altering it and writing it back. One process-wide set owns the adapters made here; the
 * destructor takes an adapter out of it and withdraws its announcements, except at exit.
 */
#include "config/QtPropertyAdapter.h"

#include "config/PropertyProvider.h"
#include "config/PropertySet.h"
#include "foundation/InstanceSet.h"
#include "foundation/Log.h"

#include <QColor>
#include <QMetaObject>
#include <QPalette>
#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QSize>
#include <QSizeF>
#include <QVariant>

#include <atomic>
#include <stdexcept>

namespace {

// Kept outside the set because it is read after the set's destructor has begun; an atomic bool has
// no destructor of its own that could end it earlier.
std::atomic<bool> g_adapterSetGone { false };

// Deletes the adapters still alive at exit. Adapters deleted by that must
// not reach back into the set.
struct AdapterSet : InstanceSet<QtPropertyAdapter> {
    // A derived destructor's body runs before the base destructor, so the flag is already up when
    // the base deletes the remaining adapters.
    ~AdapterSet() override { g_adapterSetGone = true; }
};

AdapterSet& adapters()
{
    static AdapterSet set;
    return set;
}

bool hasProperty(const QObject* object, const QString& propertyName)
{
    // indexOfProperty gives -1 for an unknown name. It knows declared properties only, so one
    // added at run time with setProperty does not count.
    return object && object->metaObject()->indexOfProperty(propertyName.toLatin1().constData()) >= 0;
}

struct PaletteName {
    const char* name;
    int value;
};

// Table order is binding order. In Qt Normal has the same value as Active, so "Normal/Text" and
// "Active/Text" address one colour; when both are stored, Normal is applied later and wins.
const PaletteName kGroups[] = {
    { "Active", QPalette::Active },
    { "Disabled", QPalette::Disabled },
    { "Inactive", QPalette::Inactive },
    { "Normal", QPalette::Normal },
};
const PaletteName kRoles[] = {
    { "Window", QPalette::Window },
    { "WindowText", QPalette::WindowText },
    { "Base", QPalette::Base },
    { "AlternateBase", QPalette::AlternateBase },
    { "Text", QPalette::Text },
    { "Button", QPalette::Button },
    { "ButtonText", QPalette::ButtonText },
    { "BrightText", QPalette::BrightText },
};

// "Group/Role" -> the toolkit's group and role; false for names outside the
// tables (such components read "" and ignore writes).
bool paletteComponent(const std::string& name, QPalette::ColorGroup& group, QPalette::ColorRole& role)
{
    // "Disabled/ButtonText" has its slash at index 8, which gives "Disabled" and "ButtonText". The
    // match is exact, including case.
    const std::size_t slash = name.find('/');
    if (slash == std::string::npos)
        return false;
    const std::string groupName = name.substr(0, slash);
    const std::string roleName = name.substr(slash + 1);
    bool foundGroup = false;
    bool foundRole = false;
    for (const PaletteName& g : kGroups) {
        if (groupName == g.name) {
            group = static_cast<QPalette::ColorGroup>(g.value);
            foundGroup = true;
        }
    }
    for (const PaletteName& r : kRoles) {
        if (roleName == r.name) {
            role = static_cast<QPalette::ColorRole>(r.value);
            foundRole = true;
        }
    }
    // One of the two outputs may have been set even when this is false, as with a known group and
    // an unknown role, so callers must use them on true only.
    return foundGroup && foundRole;
}

std::string number(int value)
{
    return std::to_string(value);
}

std::string number(double value)
{
    // Precision beyond six digits is lost: 1234567.0 becomes "1.23457e+06".
    return QString::number(value, 'g', 6).toStdString();
}

} // namespace

QtPropertyAdapter::QtPropertyAdapter(QObject* object, const QString& propertyName)
    : QObject(nullptr)
    , m_object(object)
    , m_propertyName(propertyName.toLatin1())
{
    // A null object is accepted and gives an adapter that is inert from the start, since
    // readable() and writable() both test m_object.
    if (!m_object)
        return;
    const int index = m_object->metaObject()->indexOfProperty(m_propertyName.constData());
    if (index < 0) {
        const std::string text = "Could not bind to QT property \"" + m_propertyName.toStdString() + "\"!";
        if (logging::errorEnabled())
            logging::error() << text;
        m_object = nullptr;
        throw std::runtime_error(text);
    }
    m_metaProperty = m_object->metaObject()->property(index);
    // Without this connection m_object would dangle once the object is deleted, and the next get()
    // or set() would use it.
    connect(m_object, &QObject::destroyed, this, &QtPropertyAdapter::objectDestroyed);
}

QtPropertyAdapter::~QtPropertyAdapter()
{
    if (m_object) {
        disconnect(m_object, &QObject::destroyed, this, &QtPropertyAdapter::objectDestroyed);
        // Cleared before the signals below, so a listener that still reads or writes this adapter
        // gets "" or no effect.
        m_object = nullptr;
    }
    // At exit the set deletes the adapters after the registration signals
    // (made later) are gone, and the sets with them.
    if (!g_adapterSetGone) {
        // Taken out first, so that the set does not delete this adapter a second time at exit.
        adapters().erase(this);
        for (const auto& r : m_registrations)
            props::propertyUnregistered().emit(nullptr, static_cast<props::IProperty*>(this), r.first, r.second);
    }
}

void QtPropertyAdapter::announce(const std::string& entryKey, const std::string& setName)
{
    // Recorded for the destructor, which must withdraw exactly the pairs that were announced.
    m_registrations.emplace_back(entryKey, setName);
    props::propertyRegistered().emit(nullptr, static_cast<props::IProperty*>(this), entryKey, setName);
}

void QtPropertyAdapter::objectDestroyed(QObject* object)
{
    // The pointer is compared, not dereferenced: when destroyed is emitted, the object's derived
    // parts are already gone. Null or some other object leaves the binding in place.
    if (object && object == m_object)
        m_object = nullptr;
}

std::string QtPropertyAdapter::get() const
{
    if (!readable())
        return std::string();
    // A type without a text form, such as QRect, gives "" here; its components carry the values
    // instead.
    return m_metaProperty.read(m_object).toString().toStdString();
}

void QtPropertyAdapter::set(const std::string& text)
{
    if (!writable())
        return;
    m_object->setProperty(m_propertyName.constData(), QVariant(QString::fromStdString(text)));
}

namespace {

// The two parts of points (x, y) and sizes (width, height), writable.
int& firstPart(QPoint& p)
{
    return p.rx();
}
int& secondPart(QPoint& p)
{
    return p.ry();
}
qreal& firstPart(QPointF& p)
{
    return p.rx();
}
qreal& secondPart(QPointF& p)
{
    return p.ry();
}
int& firstPart(QSize& s)
{
    return s.rwidth();
}
int& secondPart(QSize& s)
{
    return s.rheight();
}
qreal& firstPart(QSizeF& s)
{
    return s.rwidth();
}
qreal& secondPart(QSizeF& s)
{
    return s.rheight();
}

// The part of the point or size in the value named first or second set to
// v; false, the value as it was, for another name or a number that did not
// read (ok is false; a reference, so that it is read after v was made).
template <typename T, typename N>
bool setPart(QVariant& value, const std::string& c, const char* first, const char* second, N v, const bool& ok)
{
    if (!ok || (c != first && c != second))
        return false;
    // A QVariant hands out a copy, so the changed point or size has to be stored back into it.
    T t = value.value<T>();
    (c == first ? firstPart(t) : secondPart(t)) = v;
    value = t;
    return true;
}

} // namespace

QtSubPropertyAdapter::QtSubPropertyAdapter(QObject* object, const QString& propertyName, std::string subName)
    : QtPropertyAdapter(object, propertyName)
    , m_subName(std::move(subName))
{
}

std::string QtSubPropertyAdapter::get() const
{
    if (!readable())
        return std::string();
    // The type is looked up at each call from the current value, not remembered from the time of
    // binding.
    const QVariant value = m_metaProperty.read(m_object);
    if (m_subName.empty())
        return std::string();
    const std::string& c = m_subName;
    switch (static_cast<int>(value.userType())) {
    case QMetaType::QRect: {
        const QRect r = value.toRect();
        if (c == "x")
            return number(r.left());
        if (c == "y")
            return number(r.top());
        // QRect's right and bottom edges are inclusive: left 10 and right 109 make a width of 100.
        if (c == "width")
            return number(r.right() - r.left() + 1);
        if (c == "height")
            return number(r.bottom() - r.top() + 1);
        return std::string();
    }
    case QMetaType::QSize: {
        const QSize s = value.toSize();
        return c == "width" ? number(s.width()) : c == "height" ? number(s.height()) : std::string();
    }
    case QMetaType::QSizeF: {
        const QSizeF s = value.toSizeF();
        return c == "width" ? number(s.width()) : c == "height" ? number(s.height()) : std::string();
    }
    case QMetaType::QPoint: {
        const QPoint p = value.toPoint();
        return c == "x" ? number(p.x()) : c == "y" ? number(p.y()) : std::string();
    }
    case QMetaType::QPointF: {
        const QPointF p = value.toPointF();
        return c == "x" ? number(p.x()) : c == "y" ? number(p.y()) : std::string();
    }
    case QMetaType::QPalette: {
        QPalette::ColorGroup group;
        QPalette::ColorRole role;
        if (!paletteComponent(c, group, role))
            return std::string();
        // name() leaves out the alpha channel, so a translucent colour reads as its opaque
        // "#rrggbb".
        return value.value<QPalette>().color(group, role).name().toStdString();
    }
    default:
        // The value is not a compound one handled here, so the component name plays no part.
        return value.toString().toStdString();
    }
}

void QtSubPropertyAdapter::set(const std::string& text)
{
    if (!writable())
        return;
    QVariant value = m_metaProperty.read(m_object);
    const std::string& c = m_subName;
    const QString qtext = QString::fromStdString(text);
    bool ok = false;
    switch (static_cast<int>(value.userType())) {
    case QMetaType::QRect: {
        QRect r = value.toRect();
        const int v = qtext.toInt(&ok, 10);
        if (!ok)
            return;
        // Setting x or y moves one edge and keeps the opposite one. With left 10 and right 109, x
        // = 30 leaves a width of 80; width = 100 then sets right to 129. This is why x and y have
        // to be applied before width and height.
        if (c == "x")
            r.setLeft(v);
        else if (c == "y")
            r.setTop(v);
        else if (c == "width")
            r.setRight(r.left() + v - 1);
        else if (c == "height")
            r.setBottom(r.top() + v - 1);
        else
            return;
        value = r;
        break;
    }
    case QMetaType::QSize:
        // toInt fills ok while the arguments are evaluated, in no fixed order, and setPart sees
        // the result through its reference. Text such as "12px" fails as a whole and nothing is
        // written.
        if (!setPart<QSize>(value, c, "width", "height", qtext.toInt(&ok, 10), ok))
            return;
        break;
    case QMetaType::QSizeF:
        if (!setPart<QSizeF>(value, c, "width", "height", qtext.toDouble(&ok), ok))
            return;
        break;
    case QMetaType::QPoint:
        if (!setPart<QPoint>(value, c, "x", "y", qtext.toInt(&ok, 10), ok))
            return;
        break;
    case QMetaType::QPointF:
        if (!setPart<QPointF>(value, c, "x", "y", qtext.toDouble(&ok), ok))
            return;
        break;
    case QMetaType::QPalette: {
        QPalette::ColorGroup group;
        QPalette::ColorRole role;
        if (!paletteComponent(c, group, role))
            return;
        const QColor colour(qtext);
        if (!colour.isValid())
            return;
        // Works on a copy of the current palette, so the other groups and roles keep their
        // colours.
        QPalette palette = value.value<QPalette>();
        palette.setColor(group, role, colour);
        value = QVariant::fromValue(palette);
        break;
    }
    default:
        // Counterpart of the default case in get(): the text is taken for the whole property.
        QtPropertyAdapter::set(text);
        return;
    }
    m_object->setProperty(m_propertyName.constData(), value);
}

QStringList subPropertyNames(const QVariant& value)
{
    switch (static_cast<int>(value.userType())) {
    case QMetaType::QRect:
        return { "x", "y", "width", "height" };
    case QMetaType::QSize:
    case QMetaType::QSizeF:
        return { "width", "height" };
    case QMetaType::QPoint:
    case QMetaType::QPointF:
        return { "x", "y" };
    case QMetaType::QPalette: {
        QStringList names;
        // Groups form the outer loop, so the eight roles of Active come first; 4 groups by 8 roles
        // give 32 names.
        for (const PaletteName& g : kGroups)
            for (const PaletteName& r : kRoles)
                names.push_back(QString::fromLatin1(g.name) + "/" + QString::fromLatin1(r.name));
        return names;
    }
    default:
        return {};
    }
}

QtPropertyAdapter* createQtPropertyAdapter(QObject* object, const QString& propertyName)
{
    // Checked beforehand so that a missing property gives null here, where the constructor would
    // log and throw.
    if (!hasProperty(object, propertyName))
        return nullptr;
    auto* adapter = new QtPropertyAdapter(object, propertyName);
    adapters().insert(adapter);
    return adapter;
}

QtSubPropertyAdapter* createQtSubPropertyAdapter(QObject* object, const QString& subName, const QString& propertyName,
    const std::string& entryKey, const std::string& setName, bool apply)
{
    if (!hasProperty(object, propertyName))
        return nullptr;
    auto* adapter = new QtSubPropertyAdapter(object, propertyName, subName.toStdString());
    // Handed to the set before the lookup below, which can throw; the adapter then already has an
    // owner.
    adapters().insert(adapter);
    const std::string key = entryKey + "/" + subName.toStdString();
    // The stored value is written before the announcement, so listeners meet an adapter that
    // already shows it.
    if (apply) {
        props::PropertySet& set = props::PropertySet::byName(setName);
        if (set.hasEntry(key))
            adapter->set(set.firstValue(key));
    }
    adapter->announce(key, setName);
    return adapter;
}

QtPropertyAdapter* bindQtProperty(
    QObject* object, const QString& propertyName, const std::string& entryKey, const std::string& setName, bool apply)
{
    QtPropertyAdapter* adapter = createQtPropertyAdapter(object, propertyName);
    if (!adapter)
        return nullptr;
    // Parts are taken from the value the property holds now. The returned component adapters need
    // not be kept, as the set owns them.
    const QStringList names = subPropertyNames(object->property(propertyName.toLatin1().constData()));
    for (const QString& name : names)
        createQtSubPropertyAdapter(object, name, propertyName, entryKey, setName, apply);
    // Applied after the components, so a stored whole value that converts overrides what they
    // wrote.
    if (apply) {
        props::PropertySet& set = props::PropertySet::byName(setName);
        if (set.hasEntry(entryKey))
            adapter->set(set.firstValue(entryKey));
    }
    adapter->announce(entryKey, setName);
    return adapter;
}
