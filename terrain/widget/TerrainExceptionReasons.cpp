/*
 * Turns a reason number into a translated text and builds the exception that carries it. The
 * number indexes a table of source strings, after one substitution that depends on the network
 * setting.
 */
#include "terrain/widget/TerrainExceptionReasons.h"

#include "config/INIFile.h"
#include "config/NetworkSettings.h"

#include <QCoreApplication>

namespace {

// Indexed by Reason, so the order must match the enum: entry 6 is the anti-aliasing text.
const char* const kReasonTexts[] = {
    QT_TRANSLATE_NOOP("TerrainException", "No terrain dataset specified!"),
    QT_TRANSLATE_NOOP("TerrainException", "Error opening the datasets!"),
    QT_TRANSLATE_NOOP("TerrainException", "Error opening the overview map: %1"),
    QT_TRANSLATE_NOOP("TerrainException", "Error opening the iso fields!"),
    QT_TRANSLATE_NOOP("TerrainException", "\nThe program will now be terminated."),
    QT_TRANSLATE_NOOP("TerrainException", "The configuration file '%1' is missing or damaged!"),
    QT_TRANSLATE_NOOP("TerrainException", "Fullscreen anti-aliasing must be off!"),
    QT_TRANSLATE_NOOP("TerrainException", "This program requires a color depth of at least 24 bits!"),
    QT_TRANSLATE_NOOP("TerrainException",
        "Unable to initialize OpenGL correctly. Please ensure current graphic card drivers are installed."),
    QT_TRANSLATE_NOOP("TerrainException", "A connection to the server could not be established."),
};
constexpr int kReasonCount = sizeof(kReasonTexts) / sizeof(kReasonTexts[0]);

} // namespace

std::string TerrainExceptionReasons::text(int reason)
{
    // Swapped before the range check: 1 becomes 9 while the network is active.
    if (reason == DatasetOpenFailed && INIFile::instance().getBoolOr(networkActiveKey))
        reason = NoServerConnection;
    if (reason < 0 || reason >= kReasonCount)
        return "Terrain exception.";
    return QCoreApplication::translate("TerrainException", kReasonTexts[reason]).toStdString();
}

TerrainException TerrainExceptionReasons::exception(int reason, bool generic)
{
    // The number goes in as given: 1 stays 1 even when its text is that of 9.
    return TerrainException(reason, text(reason), generic);
}
