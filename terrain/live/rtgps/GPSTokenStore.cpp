/*
 * Appends tokens in arrival order and emits changed after the append, so a listener already finds
 * the new one with tokenAt(-1).
 */
#include "terrain/live/rtgps/GPSTokenStore.h"

#include "terrain/live/rtgps/GPSDataToken.h"

namespace rtgps {

// Constructor and destructor are defined here because deleting through unique_ptr needs the
// complete GPSDataToken, which the header just forward-declares.
GPSTokenStore::GPSTokenStore() = default;
GPSTokenStore::~GPSTokenStore() = default;

void GPSTokenStore::addToken(GPSDataToken* token)
{
    if (!token)
        return;
    m_tokens.emplace_back(token);
    changed.emit();
}

GPSDataToken* GPSTokenStore::tokenAt(int index, int* outIndex) const
{
    const long long n = static_cast<long long>(m_tokens.size());
    // With 5 tokens, -1 gives 4 and -5 gives 0; -6 gives -1, which the range check refuses.
    const long long i = index < 0 ? n + index : index;
    if (i < 0 || i >= n)
        return nullptr;
    if (outIndex)
        *outIndex = int(i);
    return m_tokens[std::size_t(i)].get();
}

GPSDataToken* GPSTokenStore::findLastToken(const std::string& type) const
{
    for (auto i = m_tokens.rbegin(); i != m_tokens.rend(); ++i)
        if ((*i)->getName() == type)
            return i->get();
    return nullptr;
}

} // namespace rtgps
