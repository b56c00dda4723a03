/*
 * Words one scene file error twice, as an English log line fixed at construction and as translated
 * text made on request, and digs such an error out of nested exceptions.
 */
#include "terrain/shell/SceneFileProblem.h"

#include <QCoreApplication>
#include <QString>

#include <exception>

namespace {

std::string logLine(SceneFileProblem::Kind kind, const std::string& key, const std::string& file,
    const std::string& detail)
{
    // With a detail of "short header" an unreadable file gives "TERRAIN_NAME: the file
    // /x/relief.wb cannot be read (short header)".
    std::string text = key + ": the file " + file
        + (kind == SceneFileProblem::Missing ? " is missing" : " cannot be read");
    if (!detail.empty())
        text += " (" + detail + ")";
    return text;
}

QString translated(const char* text)
{
    // Without a matching translation the German source text itself comes back.
    return QCoreApplication::translate("SceneFileProblem", text);
}

} // namespace

SceneFileProblem::SceneFileProblem(Kind kind, const std::string& key, const std::string& file,
    const std::string& detail)
    : std::runtime_error(logLine(kind, key, file, detail))
    , m_kind(kind)
    , m_key(key)
    , m_file(file)
    , m_detail(detail)
{
}

QString SceneFileProblem::title() const
{
    return m_kind == Missing ? translated("Datei der Szene fehlt") : translated("Datei der Szene ist beschädigt");
}

QString SceneFileProblem::userText() const
{
    const QString file = QString::fromStdString(m_file);
    const QString key = QString::fromStdString(m_key);
    // Both values go into one arg call, so a "%2" inside a file name stays as it is; chained calls
    // would replace it with the key.
    return m_kind == Missing
        ? translated("Die Datei „%1“, die die Szene unter %2 nennt, fehlt.").arg(file, key)
        : translated("Die Datei „%1“, die die Szene unter %2 nennt, ist beschädigt oder kann nicht gelesen werden.")
              .arg(file, key);
}

std::optional<SceneFileProblem> findSceneFileProblem(const std::exception& e)
{
    // The outermost problem wins, and the copy outlives the exception.
    if (const auto* problem = dynamic_cast<const SceneFileProblem*>(&e))
        return *problem;
    const auto* nested = dynamic_cast<const std::nested_exception*>(&e);
    // rethrow_nested ends the program when nothing is held, hence the check for null.
    if (!nested || !nested->nested_ptr())
        return std::nullopt;
    try {
        // Rethrowing gives access to the held exception; each recursion goes one level deeper.
        // Something not derived from std::exception ends the search without a result.
        nested->rethrow_nested();
    } catch (const std::exception& inner) {
        return findSceneFileProblem(inner);
    } catch (...) {
    }
    return std::nullopt;
}
