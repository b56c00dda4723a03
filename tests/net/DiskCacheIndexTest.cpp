// The disk cache's index files: layout, generations, damaged files and the
// start-up without an index.

#include "net/DiskCacheManager.h"
#include "net/RecordingCacheOwner.h"
#include "tests/CapturedLog.h"
#include "tests/config/IniScope.h"
#include "tests/net/DiskCacheTestSupport.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

// Named, not anonymous: the tests of a module build in unity batches.
namespace diskcacheindextest {

using namespace voskletNet;
using namespace diskcachetest;
namespace fs = std::filesystem;

constexpr std::uint32_t kMagic = 0xFA57F012u;
constexpr std::uint64_t kDefaultMaximum = 100ull << 20;

std::string hexDump(const std::string& bytes)
{
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
        out += ' ';
    }
    return out;
}

// Three resources of the three kinds, as records of a file.
const ResourceIdentifier kCell = cell(12, 7, 9, "texturemap");
const ResourceIdentifier kToc = shapeToc("000000ff");
const ResourceIdentifier kCustomer = customer(4711);

std::string threeEntryIndex()
{
    return indexBytes(kMagic, 3ull << 20,
        { { kCell.getIdentifier(), 5000, 4, 0x11223344u }, { kToc.getIdentifier(), 0, 1, 0 },
            { kCustomer.getIdentifier(), 123456, 0xFFFFFFFFu, 0xDEADBEEFu } });
}

TEST(DiskCacheIndex, TwoEntriesByteForByte)
{
    configtest::IniScope ini;
    ScratchFolder root;
    RecordingCacheOwner owner;
    DiskCacheManager& m = owner.manager();
    const ResourceIdentifier a = cell(3, 2, 1); // channel 1 (geometry), level 1, y 2, x 3
    const ResourceIdentifier b = customer(17);
    ASSERT_EQ(a.getIdentifier(), (1ull << 63) | (1ull << 57) | (1ull << 52) | (2ull << 26) | 3);
    m.commitEntry(a, 0x01020304u, 4097, 0xA1B2C3D4u);
    m.commitEntry(b, 7, 0x123456789ull, 0x55AA55AAu);
    m.commitEntry(cell(9, 9, 9), 1, 1, 1);
    m.touch(a); // queue: b, cell(9 9 9), a
    ASSERT_TRUE(m.beginRemoval(cell(9, 9, 9))); // pending deletion: not written
    ASSERT_TRUE(m.reserveSpace(customer(18), 10)); // a reservation: not written

    m.saveIndex(root.path().string());
    EXPECT_FALSE(fs::exists(root / "index.bak"));

    // By hand: the magic, the maximum, the count, then b and a with their
    // masked key words.
    std::string expected = "\x12\xF0\x57\xFA";
    expected += std::string("\x00\x00\x40\x06\x00\x00\x00\x00", 8); // 100 MiB
    expected += std::string("\x02\x00\x00\x00", 4);
    const std::uint32_t lowMask = ResourceIdentifier::lowMask(), highMask = ResourceIdentifier::highMask();
    appendLittle(expected, (17u << 8) ^ lowMask, 4);
    appendLittle(expected, (2u << 16) ^ highMask, 4);
    expected += std::string("\x89\x67\x45\x23\x01\x00\x00\x00", 8);
    expected += std::string("\x07\x00\x00\x00", 4);
    expected += std::string("\xAA\x55\xAA\x55", 4);
    appendLittle(expected, ((2u << 26) | 3u) ^ lowMask, 4);
    appendLittle(expected, 0x82100000u ^ highMask, 4);
    expected += std::string("\x01\x10\x00\x00\x00\x00\x00\x00", 8);
    expected += std::string("\x04\x03\x02\x01", 4);
    expected += std::string("\xD4\xC3\xB2\xA1", 4);
    const std::string written = readFile(root.path() / "index.dat");
    EXPECT_EQ(hexDump(written), hexDump(expected));

    // The next save keeps this one as the previous generation, and reads
    // back as the same queue.
    m.touch(b);
    m.saveIndex(root.path().string());
    EXPECT_EQ(readFile(root.path() / "index.bak"), written);
    RecordingCacheOwner again;
    ASSERT_TRUE(again.manager().loadIndex(root / "index.dat"));
    const std::vector<DiskCacheManager::Entry> loaded = again.manager().queuedEntries();
    ASSERT_EQ(loaded.size(), 2u);
    EXPECT_EQ(loaded[0].identifier.getIdentifier(), a.getIdentifier());
    EXPECT_EQ(loaded[0].identifier.name(), "3 2 1 geometry");
    EXPECT_EQ(loaded[0].value, 0x01020304u);
    EXPECT_EQ(loaded[1].identifier.type(), "Customer");
    EXPECT_EQ(loaded[1].size, 0x123456789ull);
    EXPECT_EQ(again.manager().total(), 8192u + DiskCacheManager::blocks(0x123456789ull));
}

// A save cut short (here by the file size limit) leaves a file without its
// magic: the next start loads the previous generation.
TEST(DiskCacheIndex, CutSaveFallsBackToTheBackup)
{
    configtest::IniScope ini;
    ScratchFolder root;
    RecordingCacheOwner owner;
    DiskCacheManager& m = owner.manager();
    m.commitEntry(cell(1, 2, 3), 5, 100, 6);
    m.saveIndex(root.path().string());
    for (unsigned x = 0; x < 200; ++x)
        m.commitEntry(cell(x, 9, 9), x, x, x);

    rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 1000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    std::string error;
    try {
        m.saveIndex(root.path().string());
    } catch (const std::exception& e) {
        error = e.what();
    }
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(m.entryCount(), 201u); // the bookkeeping is unchanged

    const std::string cut = readFile(root.path() / "index.dat");
    EXPECT_EQ(cut.size(), 1000u);
    EXPECT_EQ(cut.substr(0, 4), std::string(4, '\0'));
    EXPECT_FALSE(DiskCacheManager::isIndexFile(root / "index.dat"));
    EXPECT_TRUE(DiskCacheManager::isIndexFile(root / "index.bak"));

    RecordingCacheOwner next;
    testsupport::CapturedLog log(100);
    next.manager().openIndex(root.path().string());
    EXPECT_EQ(log.take(), ""); // a wrong magic is no error
    ASSERT_EQ(next.manager().entryCount(), 1u);
    EXPECT_EQ(next.manager().queuedEntries()[0].identifier.getIdentifier(), cell(1, 2, 3).getIdentifier());

    // The next good save moves on from the last good generation: the cut
    // file is overwritten, not kept as the backup.
    next.manager().saveIndex(root.path().string());
    EXPECT_EQ(readFile(root.path() / "index.bak"), readFile(root.path() / "index.dat"));
}

// Saves one after another whose index shrinks and grows again: each
// "index.dat" holds exactly its own generation (no bytes of a longer older
// one left behind) and "index.bak" the one before it, byte for byte.
TEST(DiskCacheIndex, GenerationsOfChangingLengthEachKeepTheirPredecessor)
{
    configtest::IniScope ini;
    ScratchFolder root;
    RecordingCacheOwner owner;
    DiskCacheManager& m = owner.manager();
    struct Step {
        unsigned commit; // cells added before the save (x = next number)
        unsigned forget; // oldest cells dropped before the save
    };
    const Step steps[] = { { 5, 0 }, { 0, 0 }, { 0, 4 }, { 6, 0 }, { 0, 7 } };
    unsigned next = 0;
    std::vector<unsigned> live;
    std::string previous;
    for (const Step& step : steps) {
        for (unsigned i = 0; i < step.commit; ++i, ++next) {
            m.commitEntry(cell(next, 1, 9), next + 1, 100 + next, next);
            live.push_back(next);
        }
        for (unsigned i = 0; i < step.forget; ++i) {
            m.forgetEntry(cell(live.front(), 1, 9));
            live.erase(live.begin());
        }
        m.saveIndex(root.path().string());
        const std::string current = readFile(root.path() / "index.dat");
        EXPECT_EQ(current.size(), DiskCacheManager::kIndexHeaderSize + live.size() * DiskCacheManager::kIndexEntrySize);
        if (!previous.empty()) {
            EXPECT_EQ(readFile(root.path() / "index.bak"), previous);
        }
        previous = current;

        RecordingCacheOwner again;
        ASSERT_TRUE(again.manager().loadIndex(root / "index.dat"));
        const std::vector<DiskCacheManager::Entry> loaded = again.manager().queuedEntries();
        ASSERT_EQ(loaded.size(), live.size());
        for (std::size_t i = 0; i < live.size(); ++i) {
            EXPECT_EQ(loaded[i].identifier.getIdentifier(), cell(live[i], 1, 9).getIdentifier());
            EXPECT_EQ(loaded[i].size, 100u + live[i]);
        }
    }
}

TEST(DiskCacheIndex, MagicZeroLoadsTheBackup)
{
    configtest::IniScope ini;
    ScratchFolder root;
    std::string unfinished = threeEntryIndex();
    unfinished.replace(0, 4, std::string(4, '\0'));
    writeFile(root.path() / "index.dat", unfinished);
    writeFile(root.path() / "index.bak", indexBytes(kMagic, 2ull << 20, { { kToc.getIdentifier(), 10, 3, 4 } }));
    RecordingCacheOwner owner;
    owner.manager().openIndex(root.path().string());
    EXPECT_EQ(owner.manager().maximum(), kDefaultMaximum);
    ASSERT_EQ(owner.manager().entryCount(), 1u);
    std::uint32_t value = 0;
    EXPECT_TRUE(owner.manager().lookup(kToc, value));
    EXPECT_EQ(value, 3u);
    EXPECT_FALSE(owner.manager().hasEntry(kCell));
    // Nothing was cleared away.
    EXPECT_TRUE(fs::exists(root.path() / "index.dat"));
}

TEST(DiskCacheIndex, AnIdentifierTwiceIsRefusedAsAWhole)
{
    configtest::IniScope ini;
    ScratchFolder root;
    writeFile(root.path() / "index.dat",
        indexBytes(kMagic, 1ull << 20,
            { { kCell.getIdentifier(), 10, 1, 1 }, { kToc.getIdentifier(), 20, 2, 2 },
                { kCell.getIdentifier(), 30, 3, 3 } }));
    RecordingCacheOwner owner;
    DiskCacheManager& m = owner.manager();
    testsupport::CapturedLog log(1);
    EXPECT_FALSE(m.loadIndex(root / "index.dat"));
    const std::string lines = log.take();
    EXPECT_EQ(occurrences(lines, "[e] inconsistent state - resource cached again"), 1u) << lines;
    EXPECT_EQ(m.entryCount(), 0u);
    EXPECT_EQ(m.total(), 0u);
    EXPECT_EQ(m.maximum(), kDefaultMaximum);
    EXPECT_FALSE(m.hasEntry(kToc));
    EXPECT_TRUE(owner.removals().empty());
}

TEST(DiskCacheIndex, FirstStartWritesTwoLinesAndStartsEmpty)
{
    configtest::IniScope ini;
    ScratchFolder scratch;
    const fs::path root = scratch.path() / "program" / "netcache";
    RecordingCacheOwner owner;
    testsupport::CapturedLog log(1);
    owner.manager().openIndex(root.string());
    const std::string lines = log.take();
    EXPECT_EQ(occurrences(lines, "[e] IStreamWrapper: error opening file stream\n"), 2u) << lines;
    EXPECT_EQ(occurrences(lines, "\n"), 2u) << lines;
    EXPECT_TRUE(fs::is_directory(root));
    EXPECT_EQ(owner.manager().entryCount(), 0u);
    EXPECT_EQ(owner.manager().total(), 0u);
    EXPECT_EQ(owner.manager().maximum(), kDefaultMaximum);
}

// The configured limit holds whatever the index stores: a smaller stored
// limit (damaged bytes, or a smaller setting of an earlier run) is not
// taken and saved again, a larger one (a damaged or foreign index) does not
// grow the cache; a smaller setting applies at once.
TEST(DiskCacheIndex, TheConfiguredMaximumHoldsWhateverTheIndexStores)
{
    struct Case {
        const char* setting; // NETWORK/DISKCACHE_MAX_SIZE_IN_MB, null: absent
        std::uint64_t stored;
        std::uint64_t expected;
    };
    const Case cases[] = {
        { nullptr, kDefaultMaximum, kDefaultMaximum },
        { nullptr, 2ull << 20, kDefaultMaximum },
        { "5", kDefaultMaximum, 5ull << 20 },
        { "1", 3ull << 20, 1ull << 20 },
        { "1", UINT64_MAX, 1ull << 20 },
        { "200", 7ull << 20, 200ull << 20 },
        { "5", 0, 5ull << 20 },
    };
    for (const Case& c : cases) {
        const std::string what = std::string(c.setting ? c.setting : "(absent)") + " / " + std::to_string(c.stored);
        configtest::IniScope ini;
        if (c.setting)
            ini.set("NETWORK/DISKCACHE_MAX_SIZE_IN_MB", c.setting);
        ScratchFolder root;
        writeFile(root.path() / "index.dat", indexBytes(kMagic, c.stored, { { kToc.getIdentifier(), 10, 3, 4 } }));
        RecordingCacheOwner owner;
        owner.manager().openIndex(root.path().string());
        EXPECT_EQ(owner.manager().maximum(), c.expected) << what;
        // What is saved is the limit in force, so that the next start keeps it.
        owner.manager().saveIndex(root.path().string());
        const std::string saved = readFile(root.path() / "index.dat");
        ASSERT_GE(saved.size(), 12u) << what;
        std::uint64_t savedMaximum = 0;
        for (int i = 7; i >= 0; --i)
            savedMaximum = (savedMaximum << 8) | static_cast<unsigned char>(saved[4 + i]);
        EXPECT_EQ(savedMaximum, c.expected) << what;
    }
}

// A cache that an index let grow beyond the setting shrinks to it at the
// next start: the least recently used cells are evicted while it loads.
TEST(DiskCacheIndex, CacheAboveTheSettingShrinksToItOnLoad)
{
    configtest::IniScope ini;
    ini.set("NETWORK/DISKCACHE_MAX_SIZE_IN_MB", "1");
    ScratchFolder root;
    writeFile(root.path() / "index.dat",
        indexBytes(kMagic, 3ull << 20, // three cells of 512 KiB
            { { cell(0, 0, 9).getIdentifier(), 1ull << 19, 1, 1 }, { cell(1, 0, 9).getIdentifier(), 1ull << 19, 1, 2 },
                { cell(2, 0, 9).getIdentifier(), 1ull << 19, 1, 3 } }));
    RecordingCacheOwner owner;
    testsupport::CapturedLog log(1);
    owner.manager().openIndex(root.path().string());
    EXPECT_EQ(owner.manager().maximum(), 1ull << 20);
    EXPECT_LE(owner.manager().total(), 1ull << 20);
    ASSERT_EQ(owner.queuedDeletes().size(), 1u);
    EXPECT_EQ(owner.queuedDeletes()[0].getIdentifier(), cell(0, 0, 9).getIdentifier());
}

// An index that holds more than the maximum evicts while it loads, through
// the owner; the deletes run later. (Its own stored maximum, smaller still,
// is not taken.)
TEST(DiskCacheIndex, IndexAboveItsMaximumEvictsWhileLoading)
{
    configtest::IniScope ini;
    ini.set("NETWORK/DISKCACHE_MAX_SIZE_IN_MB", "1");
    ScratchFolder root;
    writeFile(root.path() / "index.dat",
        indexBytes(kMagic, 8192,
            { { cell(0, 0, 9).getIdentifier(), 1ull << 19, 1, 1 }, { cell(1, 0, 9).getIdentifier(), 1ull << 19, 1, 2 },
                { cell(2, 0, 9).getIdentifier(), 1ull << 19, 1, 3 } }));
    RecordingCacheOwner owner;
    testsupport::CapturedLog log(1);
    owner.manager().openIndex(root.path().string());
    EXPECT_EQ(occurrences(log.take(), "Bad state: need to free space in addEntry"), 1u);
    ASSERT_EQ(owner.queuedDeletes().size(), 1u);
    EXPECT_EQ(owner.queuedDeletes()[0].getIdentifier(), cell(0, 0, 9).getIdentifier());
    EXPECT_EQ(owner.manager().total(), 1ull << 20);
    EXPECT_EQ(owner.manager().entryCount(), 3u);
    owner.runDeletes();
    EXPECT_EQ(owner.manager().entryCount(), 2u);
}

TEST(DiskCacheIndex, IsIndexFile)
{
    ScratchFolder root;
    const std::pair<std::string, bool> cases[] = {
        { std::string("\x12\xF0\x57\xFA", 4), true },
        { std::string("\x12\xF0\x57\xFA junk", 9), true },
        { std::string("\x12\xF0\x57", 3), false },
        { std::string(4, '\0'), false },
        { "", false },
    };
    for (const auto& c : cases) {
        writeFile(root.path() / "index.dat", c.first);
        EXPECT_EQ(DiskCacheManager::isIndexFile(root / "index.dat"), c.second) << hexDump(c.first);
    }
    EXPECT_FALSE(DiskCacheManager::isIndexFile(root / "missing"));
    EXPECT_FALSE(DiskCacheManager::isIndexFile(root.path().string()));
}

// A save that cannot be written is raised, or, through trySaveIndex, logged
// and answered false; either way the bookkeeping stays.
TEST(DiskCacheIndex, FailedSaveIsReportedAndChangesNothing)
{
    configtest::IniScope ini;
    ScratchFolder scratch;
    RecordingCacheOwner owner;
    DiskCacheManager& m = owner.manager();
    m.commitEntry(kCell, 1, 1, 1);
    writeFile(scratch.path() / "file", "not a folder");
    const std::string root = scratch / "file";
    try {
        m.saveIndex(root);
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "OStreamWrapper: error opening file stream");
    }
    testsupport::CapturedLog log(1);
    EXPECT_FALSE(m.trySaveIndex(root));
    EXPECT_EQ(occurrences(log.take(), "OStreamWrapper: error opening file stream"), 1u);
    EXPECT_EQ(m.entryCount(), 1u);
    EXPECT_EQ(m.total(), 4096u);

    // A backup that cannot be replaced: the file-system error, and the
    // current index stays where it was.
    m.saveIndex(scratch.path().string());
    fs::create_directories(scratch.path() / "index.bak" / "stuck");
    EXPECT_THROW(m.saveIndex(scratch.path().string()), fs::filesystem_error);
    EXPECT_TRUE(DiskCacheManager::isIndexFile(scratch / "index.dat"));
    EXPECT_TRUE(fs::is_directory(scratch.path() / "index.bak"));
}

// Independent reading of index bytes: the records, or nothing when the file
// is not a whole index.
struct Decoded {
    bool whole = false;
    std::uint64_t maximum = 0;
    std::vector<IndexRecord> records;
};

Decoded decodeIndex(const std::string& bytes)
{
    Decoded d;
    if (bytes.size() < 16 || little(bytes, 0, 4) != kMagic)
        return d;
    d.maximum = little(bytes, 4, 8);
    const std::uint64_t count = little(bytes, 12, 4);
    if (bytes.size() < 16 + 24 * count)
        return d;
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::size_t at = 16 + 24 * std::size_t(i);
        const std::uint64_t key
            = (std::uint64_t(std::uint32_t(little(bytes, at + 4, 4)) ^ ResourceIdentifier::highMask()) << 32)
            | (std::uint32_t(little(bytes, at, 4)) ^ ResourceIdentifier::lowMask());
        d.records.push_back({ key, little(bytes, at + 8, 8), std::uint32_t(little(bytes, at + 16, 4)),
            std::uint32_t(little(bytes, at + 20, 4)) });
    }
    d.whole = true;
    return d;
}

// Whatever the manager holds after a load, the file holds too; a refused
// file leaves nothing.
void expectLoadedAsFileSays(const std::string& bytes, const std::string& path, const std::string& what)
{
    RecordingCacheOwner owner;
    DiskCacheManager& m = owner.manager();
    const bool loaded = m.loadIndex(path);
    const Decoded d = decodeIndex(bytes);
    if (!loaded) {
        EXPECT_EQ(m.entryCount(), 0u) << what;
        EXPECT_EQ(m.total(), 0u) << what;
        EXPECT_EQ(m.maximum(), kDefaultMaximum) << what;
        EXPECT_TRUE(owner.removals().empty()) << what;
        return;
    }
    ASSERT_TRUE(d.whole) << what;
    EXPECT_EQ(m.maximum(), kDefaultMaximum) << what;
    ASSERT_EQ(m.entryCount(), d.records.size()) << what;
    std::uint64_t counted = 0;
    for (const IndexRecord& r : d.records) {
        DiskCacheManager::Entry e;
        ResourceIdentifier id(std::uint32_t(r.key), std::uint32_t(r.key >> 32), false);
        ASSERT_TRUE(m.findEntry(id, e)) << what;
        EXPECT_EQ(e.size, r.size) << what;
        EXPECT_EQ(e.value, r.value) << what;
        EXPECT_EQ(e.crc, r.crc) << what;
        if (!m.isPendingDeletion(id))
            counted += DiskCacheManager::blocks(r.size);
    }
    EXPECT_EQ(m.total(), counted) << what;
}

TEST(DiskCacheIndex, CutOrChangedFilesLoadAsTheySayOrNotAtAll)
{
    configtest::IniScope ini;
    ScratchFolder root;
    const std::string path = root / "index.dat";
    const std::string whole = threeEntryIndex();
    testsupport::CapturedLog log(0); // the error lines are expected

    for (std::size_t length = 0; length < whole.size(); ++length) {
        writeFile(path, whole.substr(0, length));
        RecordingCacheOwner owner;
        EXPECT_FALSE(owner.manager().loadIndex(path)) << length;
        EXPECT_EQ(owner.manager().entryCount(), 0u) << length;
        EXPECT_EQ(owner.manager().maximum(), kDefaultMaximum) << length;
    }
    writeFile(path, whole);
    expectLoadedAsFileSays(whole, path, "whole");

    std::size_t loadedCount = 0, refusedCount = 0;
    for (std::size_t at = 0; at < whole.size(); ++at)
        for (unsigned flip : { 0x01u, 0x10u, 0x80u, 0xFFu }) {
            std::string changed = whole;
            changed[at] = char(changed[at] ^ flip);
            writeFile(path, changed);
            expectLoadedAsFileSays(changed, path, "byte " + std::to_string(at) + " ^ " + std::to_string(flip));
            RecordingCacheOwner probe;
            (probe.manager().loadIndex(path) ? loadedCount : refusedCount)++;
        }
    // Both outcomes occur: the check above saw each.
    EXPECT_GT(loadedCount, 0u);
    EXPECT_GT(refusedCount, 0u);
}

} // namespace diskcacheindextest
