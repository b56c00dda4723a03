#pragma once
// A toolkit object's property (one declared for Qt's meta-object system) as
// a props::ReadWriteProperty, so that a property-set entry can drive a
// widget's appearance. QtSubPropertyAdapter adapts one component of a
// compound value: "x", "y", "width", "height" of a rectangle, size or point,
// or one colour of a palette ("Disabled/ButtonText").
//
//   bindQtProperty(tooltip, "geometry", "TOOLTIPS/GEOMETRY", "GLOBAL", true);
//
// binds the whole property to the entry TOOLTIPS/GEOMETRY and each
// component to TOOLTIPS/GEOMETRY/x ... of the set GLOBAL; with apply the
// set's stored values reach the widget at once (components first).
//
// Adapters outlive their objects: once the object is destroyed an adapter
// reads "" and ignores writes. The binder functions keep every adapter they
// make in a process-wide set that deletes them at exit. An adapter deleted
// before (by a holder) withdraws its registrations first.
//
// GUI thread only.

#include "config/Property.h"

#include <QByteArray>
#include <QMetaProperty>
#include <QObject>
#include <QStringList>

#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

class QtPropertyAdapter : public QObject, public props::ReadWriteProperty {
    Q_OBJECT
public:
    // Throws std::runtime_error "Could not bind to QT property "<name>"!"
    // (and writes that error line) when the object lacks the property.
    QtPropertyAdapter(QObject* object, const QString& propertyName);
    ~QtPropertyAdapter() override;

    const char* name() const override { return m_propertyName.constData(); }
    const std::type_info& typeInfo() const override { return typeid(std::string); }
    // The platform's raw type name of std::string.
    const char* typeName() const override { return typeid(std::string).name(); }

    // The property's value as text; "" without an object or when the
    // property cannot be read.
    std::string get() const override;
    // Sets the property from the text, converted by the toolkit to the
    // property's type; a failed conversion changes nothing.
    void set(const std::string& text) override;

    QObject* object() const { return m_object; }
    // Announces the adapter on props::propertyRegistered for that entry and
    // set; a deleted adapter withdraws its announcements, so that no set
    // keeps a binding to it.
    void announce(const std::string& entryKey, const std::string& setName);
    const QMetaProperty& metaProperty() const { return m_metaProperty; }

public Q_SLOTS:
    // The adapted object is gone: the adapter becomes inert.
    void objectDestroyed(QObject* object = nullptr);

protected:
    bool readable() const { return m_object && m_metaProperty.isReadable(); }
    bool writable() const { return m_object && m_metaProperty.isWritable(); }

    QObject* m_object;
    QMetaProperty m_metaProperty;
    QByteArray m_propertyName;
    std::vector<std::pair<std::string, std::string>> m_registrations; // (entry key, set name)
};

class QtSubPropertyAdapter : public QtPropertyAdapter {
public:
    QtSubPropertyAdapter(QObject* object, const QString& propertyName, std::string subName);

    // The component as text: integers in decimal, doubles with six
    // significant digits, colours as "#rrggbb". A component the value's type
    // does not have gives ""; a value of another type gives its whole text.
    std::string get() const override;
    // Changes the component and writes the value back, only when the text
    // converts (a number, a valid colour name).
    void set(const std::string& text) override;

    const std::string& subName() const { return m_subName; }

private:
    std::string m_subName;
};

// The component names a value offers, in binding order: rectangles of ints
// "x", "y", "width", "height"; sizes "width", "height"; points "x", "y";
// palettes the 32 names "Active/Window" ... "Normal/BrightText"; none for
// any other type.
QStringList subPropertyNames(const QVariant& value);

// Null when the object is null or lacks the property; otherwise a new
// adapter, kept in the process-wide adapter set.
QtPropertyAdapter* createQtPropertyAdapter(QObject* object, const QString& propertyName);
// As above for one component; with apply, the entry entryKey/component of
// the set (when present) is written into it. Then announces it on
// props::propertyRegistered under entryKey + "/" + component. Throws
// std::runtime_error when apply is set and there is no such set.
QtSubPropertyAdapter* createQtSubPropertyAdapter(QObject* object, const QString& subName, const QString& propertyName,
    const std::string& entryKey, const std::string& setName, bool apply);
// Adapters for every component of the property's current value and for the
// whole property (announced last, under entryKey itself). Null when the
// object is null or lacks the property.
QtPropertyAdapter* bindQtProperty(
    QObject* object, const QString& propertyName, const std::string& entryKey, const std::string& setName, bool apply);
