#pragma once
// A file the scene names that is missing or does not read: the user's
// mistake (a wrong name, a copy cut short), not a fault of the program. It
// carries the scene's key, the file and what is wrong with it; the start-up
// tells the user in their language and ends (or goes on without the file
// where the scene can), and writes no crash report.
//
//   throw SceneFileProblem(SceneFileProblem::Missing, "TERRAIN_NAME", "/x/relief.wb");
//
// what() is the English line for the logs and the terminal. A problem may
// travel nested inside another exception (the start-up's worker jobs wrap
// theirs): findSceneFileProblem looks through the nesting.

#include <optional>
#include <stdexcept>
#include <string>

class QString;

class SceneFileProblem : public std::runtime_error {
public:
    enum Kind { Missing, Unreadable };

    // detail: the reader's own reason (English, for the log), may be empty.
    SceneFileProblem(Kind kind, const std::string& key, const std::string& file, const std::string& detail = {});

    Kind kind() const { return m_kind; }
    const std::string& key() const { return m_key; }
    const std::string& file() const { return m_file; }
    const std::string& detail() const { return m_detail; }

    // The box's title and its text for the user (translated).
    QString title() const;
    QString userText() const;

private:
    Kind m_kind;
    std::string m_key;
    std::string m_file;
    std::string m_detail;
};

// A copy of the problem that e is or holds nested; none when there is none.
std::optional<SceneFileProblem> findSceneFileProblem(const std::exception& e);
