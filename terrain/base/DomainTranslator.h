#pragma once
// How one axis of a chart (AbstractProfileWidget) is bounded, stepped and
// written: the lowest and highest data values, the ends of the drawn axis
// (a whole number of steps), the distance between two grid lines and the
// text of a value. Implemented for dates (DateTimeTranslator, in days from
// the first day of the data) and for plain numbers
// (SimpleDomainTranslator<float>).
//
// A translator is owned and destroyed through its own type by whoever
// made it; a chart only keeps a pointer to it. GUI thread only.

#include <string>
#include <utility>

class DomainTranslator {
public:
    explicit DomainTranslator(std::string label = std::string())
        : m_label(std::move(label))
    {
    }

    // The axis title; empty means no title.
    virtual void setLabel(const std::string& label) { m_label = label; }
    // rounded: the end of the drawn axis (a whole number of steps);
    // otherwise the lowest (highest) data value.
    virtual float minimum(bool rounded) const = 0;
    virtual float maximum(bool rounded) const = 0;
    // The distance between two grid lines in axis units.
    virtual float step() const = 0;
    // The label text of a value (UTF-8).
    virtual std::string toString(float value) const = 0;
    // Forgets the data extent.
    virtual void reset() = 0;
    virtual std::string label() const { return m_label; }

protected:
    // Not destroyed through this interface.
    ~DomainTranslator() = default;
    DomainTranslator(const DomainTranslator&) = default;
    DomainTranslator& operator=(const DomainTranslator&) = default;

    std::string m_label;
};
