#pragma once
// The engine widget's exception: a reason number with a translated text, or
// a free text. Catchers show "Terrain exception." instead of the message when
// the generic flag is set.

#include <stdexcept>
#include <string>

class TerrainException : public std::runtime_error {
public:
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

    TerrainException(int reason, bool generic);
    // A free text (reason -1), as "requirements not met".
    explicit TerrainException(const std::string& text, bool generic = false);

    int reason() const { return m_reason; }
    bool generic() const { return m_generic; }
    // The text to show: "Terrain exception." for a generic exception, else
    // the message.
    std::string displayText() const;
    // The reason's text translated in the context "TerrainException"; a "%1"
    // in it stays for the thrower to fill.
    static std::string reasonText(int reason);

private:
    int m_reason;
    bool m_generic;
};
