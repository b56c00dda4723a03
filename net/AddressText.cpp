#include "net/AddressText.h"

namespace voskletNet {

std::string withoutUserInfo(const std::string& address)
{
    // The authority starts after "scheme://" (or at the start) and ends at
    // the first '/', '?' or '#'; its user information ends at its last '@'.
    const std::size_t schemeEnd = address.find("://");
    const std::size_t start = schemeEnd == std::string::npos ? 0 : schemeEnd + 3;
    const std::size_t end = address.find_first_of("/?#", start);
    const std::string authority = address.substr(start, end == std::string::npos ? std::string::npos : end - start);
    const std::size_t at = authority.rfind('@');
    if (at == std::string::npos)
        return address;
    return address.substr(0, start) + authority.substr(at + 1)
        + (end == std::string::npos ? std::string() : address.substr(end));
}

} // namespace voskletNet
