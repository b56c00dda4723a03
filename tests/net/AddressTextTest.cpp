// Addresses as log lines, dialogs and command lines show them: without the
// user information.

#include "net/AddressText.h"

#include <gtest/gtest.h>

namespace addresstexttest {

TEST(AddressText, UserInformationIsRemovedFromEveryFormOfAddress)
{
    const std::pair<const char*, const char*> cases[] = {
        { "http://user:geheim@scenes.example:8080/get?kind=tq3d", "http://scenes.example:8080/get?kind=tq3d" },
        { "https://user:geheim@reports.example/save.php", "https://reports.example/save.php" },
        { "http://user@host/", "http://host/" },
        { "http://us%40er:ge@heim@host/x", "http://host/x" }, // the last '@' ends it
        { "http://:geheim@host", "http://host" },
        { "user:geheim@proxy:3128", "proxy:3128" },
        { "http://host/path?mail=a@b.example", "http://host/path?mail=a@b.example" }, // not in the authority
        { "http://host/#frag@x", "http://host/#frag@x" },
        { "http://scenes.example/get", "http://scenes.example/get" },
        { "", "" },
        { "no address at all", "no address at all" },
    };
    for (const auto& [address, shown] : cases)
        EXPECT_EQ(voskletNet::withoutUserInfo(address), shown) << address;
}

} // namespace addresstexttest
