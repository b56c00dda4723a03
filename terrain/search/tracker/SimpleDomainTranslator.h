#pragma once
// A chart axis of plain numbers (the tracker chart's heights, say): the
// range of the values it was widened by, drawn from the step below the
// lowest to the step above the highest, each value written into a format
// ("%1 m") with 6 significant digits.
//
//   SimpleDomainTranslator<float> heights("");
//   heights.setStep(500.0f);
//   heights.setValueFormat("%1 m");
//   heights.widen(1234.0f); // drawn from 1000 to 1500
//
// Before any value it reports the largest float as its minimum and the
// smallest positive normal float as its maximum; values below that maximum
// (negative ones) therefore never lower it. A step that is not above 0
// leaves the rounded ends unrounded. GUI thread only.

#include "terrain/base/DomainTranslator.h"

#include <QString>

#include <cmath>
#include <limits>
#include <string>

template <typename T> class SimpleDomainTranslator : public DomainTranslator {
public:
    explicit SimpleDomainTranslator(const std::string& label)
        : DomainTranslator(label)
    {
    }

    void setValueFormat(const QString& format) { m_format = format; }
    const QString& valueFormat() const { return m_format; }
    void setStep(T step) { m_step = step; }

    // Takes the value into the range.
    void widen(T value)
    {
        if (value < m_minimum)
            m_minimum = value;
        if (value > m_maximum)
            m_maximum = value;
    }

    float minimum(bool rounded) const override
    {
        const float low = float(m_minimum);
        const float step = float(m_step);
        return rounded && step > 0.0f ? std::floor(low / step) * step : low;
    }
    float maximum(bool rounded) const override
    {
        const float high = float(m_maximum);
        const float step = float(m_step);
        return rounded && step > 0.0f ? std::ceil(high / step) * step : high;
    }
    float step() const override { return float(m_step); }
    std::string toString(float value) const override { return m_format.arg(double(value), 0, 'g', 6).toStdString(); }
    void reset() override
    {
        m_minimum = startMinimum();
        m_maximum = startMaximum();
    }

private:
    static T startMinimum() { return T(std::numeric_limits<float>::max()); }
    static T startMaximum() { return T(std::numeric_limits<float>::min()); }

    QString m_format;
    T m_step = T(1);
    T m_minimum = startMinimum();
    T m_maximum = startMaximum();
};
