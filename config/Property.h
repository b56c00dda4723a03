#pragma once
// Properties: named values that can be read or written as text.
//
// A component tests what a property can do by dynamic_cast from IProperty
// to ReadProperty, WriteProperty, IndexedReadProperty or IndexedWriteProperty.
// TypedReadWriteProperty<T> converts between text and T with T's stream
// operators (ini_parameters::valueToString at precision 12 one way,
// stringToValue the other; T must be one of the types valueToString is
// provided for); MemberProperty<T> publishes a member variable of a provider.

#include "config/IniParameter.h"
#include "foundation/TypeName.h"

#include <sstream>
#include <stdexcept>
#include <string>
#include <typeinfo>

namespace props {

class PropertyProvider;

struct IProperty {
    virtual const char* name() const = 0;
    virtual const std::type_info& typeInfo() const = 0;
    // A readable name of the value type.
    virtual const char* typeName() const = 0;
    virtual ~IProperty() = default;
};

struct ReadProperty : virtual IProperty {
    // The value as text.
    virtual std::string get() const = 0;
};

struct WriteProperty : virtual IProperty {
    // Sets the value from text; may throw (std::domain_error for text that
    // does not convert).
    virtual void set(const std::string& text) = 0;
};

struct ReadWriteProperty : ReadProperty, WriteProperty { };

struct IndexedReadProperty : virtual IProperty {
    virtual unsigned size() const = 0;
    virtual std::string get(unsigned index) const = 0;
};

struct IndexedWriteProperty : virtual IProperty {
    virtual void set(unsigned index, const std::string& text) = 0;
};

template <typename T> T stringToValue(const std::string& text)
{
    T value {};
    std::istringstream in(text);
    in >> value;
    if (in.fail())
        throw std::domain_error(
            "String conversion \"" + text + "\" to a value of type \"" + ::typeName(typeid(T)) + "\" failed!");
    return value;
}

template <> inline std::string stringToValue<std::string>(const std::string& text)
{
    return text;
}

template <typename T> struct TypedReadWriteProperty : ReadWriteProperty {
    std::string get() const override
    {
        T value {};
        getValue(value);
        return ini_parameters::valueToString(value, 12);
    }
    void set(const std::string& text) override { setValue(stringToValue<T>(text)); }
    virtual void setValue(const T& value) = 0;
    virtual void getValue(T& value) const = 0;

    const std::type_info& typeInfo() const override { return typeid(T); }
    const char* typeName() const override { return ::typeName(typeid(T)); }
};

// A member value of a provider published under a fixed name. Registers with
// the provider (no set binding wanted) on construction and unregisters on
// destruction; declare it after the member it refers to.
template <typename T> class MemberProperty : public TypedReadWriteProperty<T> {
public:
    MemberProperty(PropertyProvider* provider, const char* name, T& member);
    ~MemberProperty() override;
    MemberProperty(const MemberProperty&) = delete;
    MemberProperty& operator=(const MemberProperty&) = delete;

    const char* name() const override { return m_name; }
    void setValue(const T& value) override { m_member = value; }
    void getValue(T& value) const override { value = m_member; }

private:
    PropertyProvider* m_provider;
    const char* m_name;
    T& m_member;
};

} // namespace props
