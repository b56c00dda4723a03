#pragma once
// The program's numbered reasons for a TerrainException: fatal start-up and
// data failures, each with a text translated in the context
// "TerrainException" ("%1" in it stays for the thrower to fill).
//
//   throw TerrainExceptionReasons::exception(TerrainExceptionReasons::NoDataset, false);

#include "engine/heights/TerrainException.h"

#include <string>

struct TerrainExceptionReasons {
    enum Reason {
        NoDataset = 0,
        DatasetOpenFailed = 1,
        OverviewMapOpenFailed = 2,
        IsoFieldsOpenFailed = 3,
        ProgramTerminates = 4,
        ConfigurationMissing = 5,
        AntiAliasingOn = 6,
        ColourDepthTooLow = 7,
        OpenGLInitFailed = 8,
        NoServerConnection = 9
    };

    // The reason's text; a failure to open the datasets while the network
    // is active (NETWORK/ACTIVE) reads as NoServerConnection. An unknown
    // number gives "Terrain exception.".
    static std::string text(int reason);
    // The exception of a reason, with its text.
    static TerrainException exception(int reason, bool generic);
};
