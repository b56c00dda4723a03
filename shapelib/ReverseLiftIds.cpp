/*
 * Turns the configured list of id pairs into a map and answers lookups from it, passing unlisted
 * ids through as forward.
 */
#include "shapelib/ReverseLiftIds.h"

#include "config/INIFile.h"
#include "config/Tokenize.h"
#include "foundation/Log.h"
#include "foundation/ValueConversion.h"
#include "shapelib/ShapeKeys.h"

#include <stdexcept>
#include <string>
#include <vector>

namespace zvm {

ReverseLiftTable parseReverseLiftIds()
{
    ReverseLiftTable table;
    for (const std::string& entry : INIFile::instance().getList(keys::zvmReverseLiftId)) {
        std::vector<std::string> pieces;
        tokenize(entry, "-", pieces);
        if (pieces.size() != 2)
            continue;
        // One entry that is no pair of numbers costs only itself.
        try {
            const unsigned reverse = stringToValue<unsigned int>(pieces[0]);
            const unsigned lift = stringToValue<unsigned int>(pieces[1]);
            // Reached only when both conversions succeeded, so a bad entry leaves nothing behind
            // in the table.
            table[reverse] = { lift, false };
        } catch (const std::domain_error& e) {
            logging::warning(logging::Normal) << "ZVM/REVERSE_LIFT_ID: entry \"" << entry << "\" ignored: " << e.what();
        }
    }
    return table;
}

std::pair<unsigned, bool> reverseLiftLookup(const ReverseLiftTable& table, unsigned id)
{
    const auto found = table.find(id);
    // One step only, the result is not looked up again: with 901-12 and 12-5 listed, 901 gives 12,
    // not 5.
    return found == table.end() ? std::make_pair(id, true) : found->second;
}

} // namespace zvm
