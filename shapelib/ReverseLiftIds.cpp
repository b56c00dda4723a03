#include "shapelib/ReverseLiftIds.h"

#include "config/INIFile.h"
#include "config/Tokenize.h"
#include "foundation/ValueConversion.h"

#include <string>
#include <vector>

namespace zvm {

ReverseLiftTable parseReverseLiftIds()
{
    ReverseLiftTable table;
    for (const std::string& entry : INIFile::instance().getList("ZVM/REVERSE_LIFT_ID")) {
        std::vector<std::string> pieces;
        tokenize(entry, "-", pieces);
        if (pieces.size() != 2)
            continue;
        const unsigned reverse = stringToValue<unsigned int>(pieces[0]);
        const unsigned lift = stringToValue<unsigned int>(pieces[1]);
        table[reverse] = { lift, false };
    }
    return table;
}

std::pair<unsigned, bool> reverseLiftLookup(const ReverseLiftTable& table, unsigned id)
{
    const auto found = table.find(id);
    return found == table.end() ? std::make_pair(id, true) : found->second;
}

} // namespace zvm
