/*
 * Covers the resource list's two serialised forms, its saved files and its lookups. The file form
 * starts with magic bytes and stores integers least significant byte first; the network form has
 * no magic and uses the opposite order. Reading a damaged stream with fromBinary throws but keeps
 * the entries completed before the damage, whereas tryLoadFile and fromNetwork return false and
 * leave the list empty.
 */
#include "net/Packet.h"
#include "net/PersistentResourceList.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace {

using namespace voskletNet;

// The loop variable is unsigned so that bytes from 0x80 up do not give a negative index. 0x79
// splits into 7 and 9 and prints as "79".
std::string hex(const std::string& bytes)
{
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        if (!out.empty())
            out += ' ';
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::string fileForm(const PersistentResourceList& list)
{
    std::stringstream out;
    list.toBinary(out);
    return out.str();
}

TEST(PersistentResourceList, FileAndNetworkForms)
{
    PersistentResourceList list;
    EXPECT_EQ(hex(fileForm(list)), "79 56 34 12 00 00 00 00");
    list.addEntry("a", 1, 2);
    const std::string file = fileForm(list);
    // After the magic come the entry count 1, name length 1, the letter a (61), tag 1 and size 2.
    EXPECT_EQ(hex(file), "79 56 34 12 01 00 00 00 01 00 00 00 61 01 00 00 00 02 00 00 00");

    // The same entry in 17 bytes: 4 + 4 + 1 + 4 + 4. The literal is split before the a, which
    // would otherwise be taken as another hex digit of the escape, and the length is explicit
    // because of the zeros.
    const std::string network("\0\0\0\x01\0\0\0\x01" "a\0\0\0\x01\0\0\0\x02", 17);
    PersistentResourceList fromNet;
    ASSERT_TRUE(fromNet.fromNetwork(SharedByteBufferRef::copyOf(network.data(), 17)));
    ASSERT_EQ(fromNet.count(), 1u);
    EXPECT_EQ(fromNet.entry(0), (PersistentResourceList::Entry { "a", 1, 2 }));
    // Cut: false and empty.
    EXPECT_FALSE(fromNet.fromNetwork(SharedByteBufferRef::copyOf(network.data(), 16)));
    // The list held an entry from the load above, so zero shows that a failed load clears it.
    EXPECT_EQ(fromNet.count(), 0u);

    std::istringstream in(file);
    PersistentResourceList back;
    back.fromBinary(in);
    ASSERT_EQ(back.count(), 1u);
    EXPECT_EQ(back.entry(0), list.entry(0));
}

TEST(PersistentResourceList, DamagedFiles)
{
    struct Case {
        std::string bytes;
        const char* message;
        std::size_t kept;
    };
    const std::string magic("\x79\x56\x34\x12", 4);
    const Case cases[] = {
        { std::string("\x79\x56\x34", 3), "PersistentResourceList::fromBinary: invalid magic bytes", 0 },
        { std::string("\0\0\0\0\0\0\0\0", 8), "PersistentResourceList::fromBinary: invalid magic bytes", 0 },
        { magic + "\x01", "PersistentResourceList::fromBinary: error reading entry count", 0 },
        // A second entry whose name claims 4 GiB of bytes that are not there.
        { magic + std::string("\x02\0\0\0\x01\0\0\0" "a\x01\0\0\0\x02\0\0\0\xff\xff\xff\xff" "bc", 23),
            "PersistentResourceList::fromBinary: error reading entry", 1 },
    };
    // The last case announces two entries: the first is complete and stays, the second claims
    // 0xFFFFFFFF name bytes with only two present, so one entry is kept.
    for (const Case& c : cases) {
        std::istringstream in(c.bytes);
        PersistentResourceList list;
        try {
            list.fromBinary(in);
            // Unlike FAIL, this does not leave the test, so the remaining cases still run.
            ADD_FAILURE() << hex(c.bytes);
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
        EXPECT_EQ(list.count(), c.kept);
    }
    const std::string path = testing::TempDir() + "/velmarok-damaged.persistent";
    std::ofstream(path, std::ios::binary) << std::string("\x79\x56\x34", 3);
    PersistentResourceList list;
    // Put in beforehand to show that a failed load also discards what the list already held.
    list.addEntry("stale", 1, 1);
    EXPECT_FALSE(list.tryLoadFile(path));
    EXPECT_EQ(list.count(), 0u);
    EXPECT_FALSE(list.tryLoadFile(path + ".missing"));
    std::filesystem::remove(path);
}

TEST(PersistentResourceList, SaveAndLoadAFile)
{
    PersistentResourceList list;
    list.addEntry("terrain.conf", 7, 1200);
    list.addEntry("icons.zip", 3, 99);
    const std::string path = testing::TempDir() + "/velmarok-list.persistent";
    list.saveFile(path);
    PersistentResourceList back;
    ASSERT_TRUE(back.tryLoadFile(path));
    ASSERT_EQ(back.count(), 2u);
    EXPECT_EQ(back.entry(1), list.entry(1));
    std::filesystem::remove(path);
}

TEST(PersistentResourceList, Queries)
{
    PersistentResourceList list;
    list.addEntry("a", 1, 2);
    list.addEntry("b", 3, 4);
    EXPECT_TRUE(list.contains("b"));
    EXPECT_FALSE(list.contains("c"));
    // False covers both unchanged and unknown names, so contains is needed to tell them apart.
    EXPECT_FALSE(list.hasChanged("c", 0, 0)); // not listed
    EXPECT_FALSE(list.hasChanged("a", 1, 2));
    EXPECT_TRUE(list.hasChanged("a", 1, 3));
    EXPECT_TRUE(list.hasChanged("a", 9, 2));
    try {
        list.getEntry("missing");
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "PersistentResourceList::getEntry: unknown entry name queried: 'missing'");
    }
    // A known name is replaced in place and the count stays at two; the unknown one further down
    // is appended.
    list.setEntry({ "a", 5, 6 });
    EXPECT_EQ(list.getEntry("a").tag, 5u);
    EXPECT_EQ(list.count(), 2u);
    list.setEntry({ "new", 0, 1 });
    EXPECT_EQ(list.count(), 3u);
}

} // namespace
