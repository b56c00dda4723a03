#pragma once
// The terrain's exception: a message with a reason number and a generic
// flag. Catchers show "Terrain exception." instead of the message when the
// generic flag is set.
//
// The collision objects and the navigation modes throw it with a free text
// (reason -1); the program's numbered reasons (no dataset, GL start-up
// failed, ...) and their translated texts are the program's own:
// terrain/widget/TerrainExceptionReasons.h makes exceptions from them.

#include <stdexcept>
#include <string>

class TerrainException : public std::runtime_error {
public:
    // A free text (reason -1), as "requirements not met".
    explicit TerrainException(const std::string& text, bool generic = false);
    // A numbered reason with the text that goes with it.
    TerrainException(int reason, const std::string& text, bool generic);

    int reason() const { return m_reason; }
    bool generic() const { return m_generic; }
    // The text to show: "Terrain exception." for a generic exception, else
    // the message.
    std::string displayText() const;

private:
    int m_reason;
    bool m_generic;
};
