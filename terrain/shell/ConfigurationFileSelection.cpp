#include "terrain/shell/ConfigurationFileSelection.h"

#include "terrain/shell/ShellHooks.h"

#include "config/INIFile.h"
#include "foundation/Log.h"

#include <QApplication>
#include <QDir>
#include <QInputDialog>
#include <QMessageBox>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>

namespace {

const char* const kCurrentConfigFile = "CURRENT_CONFIG_FILE";

// Start-up cannot go on: no static destructors, the application object and
// its windows are still in use further up the stack.
[[noreturn]] void endStartup()
{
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
    if (!store.load(name, enciphered, std::string()))
        return false;
    store.setString(kCurrentConfigFile, name);
    return true;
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

    bool loaded = false;
    try {
        loaded = loadedAs(store, path, true);
    } catch (const std::exception& e) {
        logging::warning(1) << "reading '" << path << "' enciphered failed: " << e.what();
    }
    if (loaded || loadedAs(store, path, false) || loadedAs(store, fallbackName, true)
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

    const std::string text
        = "Die Konfigurationsdatei '" + candidate + "' fehlt oder ist beschädigt!\nDas Programm wird nun beendet.";
    logging::error() << "the configuration file '" << candidate << "' is missing or damaged";
    {
        QMessageBox message(QMessageBox::Critical, QString::fromStdString(messageTitle), QString::fromStdString(text),
            QMessageBox::Ok, nullptr);
        runDialog(message);
    }
    endStartup();
}
