/*
 * Records are copied into and out of one std::map, so later changes to the table leave returned
 * records untouched.
 */
#include "terrain/live/zvm/ZVMLiftTable.h"

namespace zvm {

void ZVMLiftTable::insert(std::uint32_t id, const ZVMLiftRecord& record)
{
    m_lifts[id] = record;
}

ZVMLiftRecord ZVMLiftTable::lookup(std::uint32_t id)
{
    return m_lifts[id];
}

ZVMLiftRecord ZVMLiftTable::find(std::uint32_t id) const
{
    const auto it = m_lifts.find(id);
    return it == m_lifts.end() ? ZVMLiftRecord() : it->second;
}

} // namespace zvm
