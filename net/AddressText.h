#pragma once
// Addresses as the program may show them: in log lines, dialogs and the
// command lines of other programs an address never carries its user
// information ("user:password@"), which the transfer itself still uses.

#include <string>

namespace voskletNet {

// The address without the user information of its authority:
// "http://user:secret@host:8080/path" gives "http://host:8080/path", an
// address without a scheme ("user:secret@proxy:3128") loses it as well.
// Text that holds no user information comes back unchanged.
std::string withoutUserInfo(const std::string& address);

} // namespace voskletNet
