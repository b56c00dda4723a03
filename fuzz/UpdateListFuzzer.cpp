// Fuzz target: the update list "updates.xml". The input is the list's text.
// Whatever it holds, every update read from it has a version that writes
// and reads back the same, a local file name that stays in the updates
// folder, and an address that its log form shows without a user or password.

#include "fuzz/FuzzSupport.h"
#include "terrain/shell/UpdateList.h"
#include "foundation/Log.h"

#include <QByteArray>
#include <QUrl>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

const fuzzsupport::Check fuzzCheck("update_list");

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool quiet = [] {
        logging::setLevels(0);
        return true;
    }();
    (void)quiet;

    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<int>(size));
    std::vector<UpdateRecord> updates;
    std::string error;
    if (!updatelist::readUpdateList(bytes, updates, error)) {
        fuzzCheck(updates.empty() && !error.empty(), "a refused list gives updates or no reason");
        return 0;
    }
    for (const UpdateRecord& update : updates) {
        UpdateRecord again;
        fuzzCheck(again.setVersionText(update.versionText()) && again == update, "version text does not read back");

        const std::string name = updatelist::updateFileName(update.url);
        if (!name.empty()) {
            fuzzCheck(name != "." && name != ".." && name.find('/') == std::string::npos
                    && name.find('\\') == std::string::npos && name.find('\0') == std::string::npos,
                "a file name that leaves the folder");
        }

        const QUrl logged(QString::fromStdString(updatelist::loggableUrl(update.url)), QUrl::TolerantMode);
        fuzzCheck(logged.userName().isEmpty() && logged.password().isEmpty(), "credentials in the log form");
    }
    return 0;
}
