#include "terrain/shell/ConfigurationFileSelection.h"

#include "terrain/shell/DidedezEzavazCrashManager.h"
#include "terrain/base/LogRerouting.h"
#include "terrain/base/DialogHooks.h"

#include "config/INIFile.h"
#include "foundation/Log.h"

#include <QApplication>
#include <QDir>
#include <QInputDialog>
#include <QMessageBox>
#include <filesystem>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <memory>

namespace {

const char* const kCurrentConfigFile = "CURRENT_CONFIG_FILE";

// Start-up cannot go on: no static destructors, the application object and
// its windows are still in use further up the stack.
[[noreturn]] void endStartup()
{
    settleLogOutput();
    QApplication::closeAllWindows();
    std::fflush(nullptr);
    std::_Exit(1);
}

bool endsWithIgnoringCase(const std::string& text, const std::string& suffix)
{
    return QString::fromStdString(text).endsWith(QString::fromStdString(suffix), Qt::CaseInsensitive);
}

bool loadedAs(INIFile& store, const std::string& name, bool enciphered)
{
    // The fallback names are tried quietly: a missing one is no error.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(name, ec))
        return false;
    if (!store.load(name, enciphered, std::string()))
        return false;
    store.setString(kCurrentConfigFile, name);
    return true;
}

// How a file reads: missing (or a folder), text, or binary data.
enum class FileForm { Missing, Text, Binary };

// Text: no NUL and no control character other than tab, line feed,
// carriage return, form feed and escape in its first 64 KiB (an empty
// file is text). Enciphered configurations are binary throughout.
FileForm formOf(const std::string& path)
{
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec))
        return FileForm::Missing;
    std::ifstream in(path, std::ios::binary);
    if (!in.is_open())
        return FileForm::Missing;
    char buffer[65536];
    in.read(buffer, sizeof buffer);
    const std::streamsize count = in.gcount();
    for (std::streamsize i = 0; i < count; ++i) {
        const unsigned char c = static_cast<unsigned char>(buffer[i]);
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != 0x1b)
            return FileForm::Binary;
    }
    return FileForm::Text;
}

} // namespace

std::vector<std::string> configurationCandidates(
    const std::string& folder, const std::string& encipheredSuffix, const std::string& plainSuffix)
{
    QDir directory(QString::fromStdString(folder));
    QStringList names
        = directory.entryList(QStringList(QStringLiteral("*") + QString::fromStdString(encipheredSuffix)));
    names += directory.entryList(QStringList(QStringLiteral("*") + QString::fromStdString(plainSuffix)));
    std::vector<std::string> candidates;
    candidates.reserve(static_cast<std::size_t>(names.size()));
    for (const QString& name : names)
        candidates.push_back(name.toStdString());
    std::sort(candidates.begin(), candidates.end());
    return candidates;
}

QInputDialog* makeConfigurationChoiceDialog(const std::vector<std::string>& candidates)
{
    QStringList items;
    for (const std::string& name : candidates)
        items << QString::fromStdString(name);
    auto* dialog = new QInputDialog(nullptr);
    dialog->setWindowTitle(QStringLiteral("Konfiguration auswählen..."));
    dialog->setLabelText(QStringLiteral("Bitte wählen Sie eine Konfigurationsdatei aus:"));
    dialog->setInputMode(QInputDialog::TextInput);
    dialog->setComboBoxItems(items);
    dialog->setComboBoxEditable(false);
    if (!items.isEmpty())
        dialog->setTextValue(items.first());
    return dialog;
}

INIFile& selectConfigurationFile(const std::string& path, const std::string& fallbackName, const std::string& stem,
    const std::string& encipheredSuffix, const std::string& plainSuffix, const std::string& messageTitle)
{
    INIFile& store = INIFile::instance();

    // A text file is read as plain text only, binary data as an enciphered
    // configuration only: random bytes are no configuration.
    bool loaded = false;
    const FileForm form = formOf(path);
    if (form == FileForm::Text) {
        loaded = loadedAs(store, path, false);
    } else if (form == FileForm::Binary) {
        try {
            loaded = loadedAs(store, path, true);
        } catch (const std::exception& e) {
            logging::warning(logging::Important) << "reading '" << path << "' enciphered failed: " << e.what();
        }
    }
    if (loaded || loadedAs(store, fallbackName, true)
        || loadedAs(store, stem + encipheredSuffix, true) || loadedAs(store, stem + plainSuffix, false))
        return store;

    std::string candidate = stem + plainSuffix;
    const std::vector<std::string> candidates = configurationCandidates(".", encipheredSuffix, plainSuffix);
    if (candidates.size() == 1) {
        candidate = candidates.front();
    } else if (candidates.size() > 1) {
        std::unique_ptr<QInputDialog> choice(makeConfigurationChoiceDialog(candidates));
        if (runDialog(*choice) != QDialog::Accepted) {
            logging::message() << "the choice of a configuration file was cancelled";
            choice.reset();
            endStartup();
        }
        candidate = choice->textValue().toStdString();
    }

    const bool ok = store.load(candidate, endsWithIgnoringCase(candidate, encipheredSuffix), std::string());
    store.setString(kCurrentConfigFile, candidate);
    if (ok)
        return store;

    // The file the user asked for is the one to name, unless one of the
    // working folder's files was tried in its place.
    const std::string named = candidates.empty() && !path.empty() ? path : candidate;
    const std::string text
        = "Die Konfigurationsdatei '" + named + "' fehlt oder ist beschädigt!\nDas Programm wird nun beendet.";
    logging::error() << "the configuration file '" << named << "' is missing or damaged";
    tellOnTerminal("the scene file '" + named + "' is missing or damaged");
    {
        QMessageBox message(QMessageBox::Critical, QString::fromStdString(messageTitle), QString::fromStdString(text),
            QMessageBox::Ok, nullptr);
        runDialog(message);
    }
    endStartup();
}
