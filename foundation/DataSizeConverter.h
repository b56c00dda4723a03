#pragma once
// DataSizeConverter: byte counts as short texts ("1.5 kB", "3.2 GiB").
// Mode 0 counts in powers of 1000 (B, kB, MB, ...), mode 1 in powers of
// 1024 (B, kiB, MiB, ...).

#include <string>

class DataSizeConverter {
public:
    enum Mode { Decimal = 0, Binary = 1 };

    explicit DataSizeConverter(int mode = Decimal);

    // base^order. Throws std::runtime_error for a negative order or an invalid mode.
    double getMultiple(int order) const;
    // Unit of an order 0..8. Throws std::runtime_error for an invalid mode or order.
    std::string getUnitString(int order) const;
    // The value in the largest unit it strictly exceeds, 3 significant digits,
    // a blank and the unit ("1.5 kiB"). Throws for values beyond the largest unit.
    std::string toString(double bytes) const;

    int mode() const { return m_mode; }

private:
    int m_mode;
};
