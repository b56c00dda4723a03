// Fuzz target: the control-point files of the user's paths. The input is
// the file; a path reads it. A file that is taken must hold every point its
// count promises, and the count must stay within the limit.

#include "terrain/userobjects/UserPath.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const QString file = QDir::temp().filePath(
        QStringLiteral("velmarok-fuzz-control-points-%1.cpt").arg(QString::number(qulonglong(getpid()))));
    {
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly))
            return 0;
        out.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    // A path without group or shapefile: nothing but its control points.
    ugo::UserPath path(nullptr, nullptr);
    const bool read = path.readControlPoints(file.toLocal8Bit().toStdString());
    const std::size_t count = path.controlPoints().size();
    if (read && (4 + 12 * count > size || count > ugo::UserPath::maximumControlPoints))
        __builtin_trap();
    if (!read && count != 0)
        __builtin_trap();
    QFile::remove(file);
    return 0;
}
