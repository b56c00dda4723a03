// The disk cache's bookkeeping in memory: blocks, reservations, the states
// of one identifier, the queue and eviction.

#include "net/DiskCacheManager.h"
#include "net/RecordingCacheOwner.h"
#include "tests/CapturedLog.h"
#include "tests/config/IniScope.h"
#include "tests/net/DiskCacheTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

// Named, not anonymous: the tests of a module build in unity batches.
namespace diskcachemanagertest {

using namespace voskletNet;
using diskcachetest::cell;
using diskcachetest::customer;
using diskcachetest::occurrences;
using diskcachetest::shapeToc;

constexpr std::uint64_t kMB = 1ull << 20;

std::vector<std::uint64_t> keys(const std::vector<ResourceIdentifier>& identifiers)
{
    std::vector<std::uint64_t> out;
    for (const ResourceIdentifier& id : identifiers)
        out.push_back(id.getIdentifier());
    return out;
}

std::vector<std::uint64_t> queueKeys(const DiskCacheManager& manager)
{
    std::vector<std::uint64_t> out;
    for (const DiskCacheManager::Entry& e : manager.queuedEntries())
        out.push_back(e.identifier.getIdentifier());
    return out;
}

TEST(DiskCacheManager, BlocksRoundUpToWholeBlocks)
{
    const std::pair<std::uint64_t, std::uint64_t> cases[] = {
        { 0, 0 },
        { 1, 4096 },
        { 4095, 4096 },
        { 4096, 4096 },
        { 4097, 8192 },
        { 104857600, 104857600 },
        { 104857601, 104857600 + 4096 },
        { UINT64_MAX - 4095, UINT64_MAX - 4095 }, // a whole number of blocks
        { UINT64_MAX - 4094, UINT64_MAX }, // cannot be rounded: larger than any maximum
        { UINT64_MAX, UINT64_MAX },
    };
    for (const auto& c : cases)
        EXPECT_EQ(DiskCacheManager::blocks(c.first), c.second) << c.first;
}

TEST(DiskCacheManager, SettingsAndTheirDefaults)
{
    struct Case {
        const char* maxSize; // null: key absent
        const char* minLevel;
        std::uint64_t maximum;
        int level;
        bool warns;
    };
    const Case cases[] = {
        { nullptr, nullptr, 100 * kMB, 6, false },
        { "1", "3", kMB, 3, false },
        { "0", "0", 0, 0, false },
        { "${SIZE}", nullptr, 7 * kMB, 6, false }, // expanded first
        { "+12", nullptr, 12 * kMB, 6, false },
        { "12 MB", nullptr, 100 * kMB, 6, true },
        { "-5", nullptr, 100 * kMB, 6, true },
        { "", nullptr, 100 * kMB, 6, true },
        // 2^42 MB is the largest limit that 64 bits hold with room to spare.
        { "99999999999999999999999", nullptr, (1ull << 42) << 20, 6, true },
    };
    for (const Case& c : cases) {
        configtest::IniScope ini;
        ini.set("SIZE", "7");
        if (c.maxSize)
            ini.set("NETWORK/DISKCACHE_MAX_SIZE_IN_MB", c.maxSize);
        if (c.minLevel)
            ini.set("NETWORK/DISKCACHE_MIN_LEVEL", c.minLevel);
        testsupport::CapturedLog log(1);
        RecordingCacheOwner owner;
        const std::string lines = log.take();
        EXPECT_EQ(owner.manager().maximum(), c.maximum) << (c.maxSize ? c.maxSize : "(absent)");
        EXPECT_EQ(owner.manager().minimumEvictionLevel(), c.level);
        EXPECT_EQ(occurrences(lines, "NETWORK/DISKCACHE_MAX_SIZE_IN_MB"), c.warns ? 1u : 0u) << lines;
        EXPECT_EQ(owner.manager().total(), 0u);
    }
}

TEST(DiskCacheManager, ReservationAtTheLimit)
{
    configtest::IniScope ini; // 100 MB
    RecordingCacheOwner owner;
    DiskCacheManager& m = owner.manager();
    ASSERT_EQ(m.maximum(), 104857600u);

    EXPECT_FALSE(m.reserveSpace(cell(1, 1, 8), 104857601));
    EXPECT_EQ(m.total(), 0u);
    EXPECT_FALSE(m.isReserved(cell(1, 1, 8)));
    EXPECT_FALSE(m.reserveSpace(cell(1, 1, 8), UINT64_MAX)); // no wrap-around into a small size
    EXPECT_TRUE(owner.removals().empty());

    EXPECT_TRUE(m.reserveSpace(cell(1, 1, 8), 104857600));
    EXPECT_EQ(m.total(), 104857600u);
    EXPECT_TRUE(owner.removals().empty());
    EXPECT_TRUE(m.releaseReservation(cell(1, 1, 8), 104857600));
    EXPECT_EQ(m.total(), 0u);
}

// With anything else counted, a reservation of the whole maximum evicts to
// target 0: an evictable cell goes, a protected one stays (and the
// reservation is still granted, above the maximum).
TEST(DiskCacheManager, WholeMaximumEvictsToZero)
{
    for (unsigned level : { 6u, 5u }) {
        configtest::IniScope ini;
        RecordingCacheOwner owner;
        DiskCacheManager& m = owner.manager();
        m.commitEntry(cell(3, 4, level), 9, 1, 0xC0FFEE);
        ASSERT_EQ(m.total(), 4096u);

        testsupport::CapturedLog log(100);
        EXPECT_TRUE(m.reserveSpace(cell(1, 1, 8), 104857600));
        const std::string lines = log.take();
        if (level == 6) {
            EXPECT_EQ(keys(owner.removals()), keys({ cell(3, 4, 6) }));
            EXPECT_TRUE(m.isPendingDeletion(cell(3, 4, 6)));
            EXPECT_EQ(m.total(), 104857600u);
            EXPECT_EQ(occurrences(lines, "cache dilemma"), 0u) << lines;
        } else {
            EXPECT_TRUE(owner.removals().empty());
            EXPECT_EQ(m.total(), 104857600u + 4096u);
            EXPECT_EQ(occurrences(lines, "cache dilemma: no entries in queue but above target size"), 1u) << lines;
        }
    }
}

TEST(DiskCacheManager, EvictionTakesDeepCellsLeastRecentlyUsedFirstAndSkipsBusyOnes)
{
    configtest::IniScope ini;
    const ResourceIdentifier coarse = cell(0, 0, 5);
    const ResourceIdentifier toc = shapeToc();
    const ResourceIdentifier busy = cell(1, 0, 6);
    const ResourceIdentifier deep = cell(2, 0, 7, "texturemap");
    const ResourceIdentifier poi = customer(17);
    const ResourceIdentifier last = cell(3, 0, 6);
    RecordingCacheOwner fresh;
    DiskCacheManager& f = fresh.manager();
    for (const ResourceIdentifier& id : { coarse, toc, busy, deep, poi, last })
        f.commitEntry(id, 1, 4096, 7);
    f.markBusy(busy);
    ASSERT_EQ(f.total(), 6 * 4096u);

    // One entry's room: the busy cell is skipped, the next deep one goes.
    testsupport::CapturedLog log(100);
    f.freeSpace(5 * 4096);
    EXPECT_EQ(keys(fresh.removals()), keys({ deep }));
    EXPECT_EQ(f.total(), 5 * 4096u);
    EXPECT_EQ(occurrences(log.take(), "cache dilemma"), 0u);

    // Everything: the last deep cell goes, then the walk runs out once.
    testsupport::CapturedLog log2(100);
    f.freeSpace(0);
    const std::string lines = log2.take();
    EXPECT_EQ(keys(fresh.removals()), keys({ deep, last }));
    EXPECT_EQ(occurrences(lines, "cache dilemma: no entries in queue but above target size"), 1u) << lines;
    EXPECT_EQ(f.total(), 4 * 4096u);
    EXPECT_EQ(queueKeys(f), keys({ coarse, toc, busy, poi }));

    // The deletes done, the removed entries are gone; the others stay.
    fresh.runDeletes();
    EXPECT_EQ(f.entryCount(), 4u);
    EXPECT_EQ(f.total(), 4 * 4096u);

    // Released, the busy cell goes too; below the target nothing is walked.
    f.releaseBusy(busy);
    {
        testsupport::CapturedLog log3(100);
        f.freeSpace(4 * 4096);
        f.freeSpace(0);
        EXPECT_EQ(occurrences(log3.take(), "cache dilemma"), 1u);
    }
    EXPECT_EQ(keys(fresh.removals()), keys({ deep, last, busy }));

    // A lower minimum level makes the coarse cell evictable; non-cells never.
    ini.set("NETWORK/DISKCACHE_MIN_LEVEL", "0");
    RecordingCacheOwner all;
    for (const ResourceIdentifier& id : { toc, coarse, poi })
        all.manager().commitEntry(id, 1, 1, 0);
    all.manager().freeSpace(0);
    EXPECT_EQ(keys(all.removals()), keys({ coarse }));
}

TEST(DiskCacheManager, AddEntryBeyondTheMaximumWarnsAndEvicts)
{
    configtest::IniScope ini;
    ini.set("NETWORK/DISKCACHE_MAX_SIZE_IN_MB", "1");
    RecordingCacheOwner owner;
    DiskCacheManager& m = owner.manager();
    m.commitEntry(cell(0, 0, 9), 1, 512 * 1024, 1);
    m.commitEntry(cell(1, 0, 9), 1, 512 * 1024, 2);
    EXPECT_EQ(m.total(), kMB);
    testsupport::CapturedLog log(1);
    m.commitEntry(cell(2, 0, 9), 1, 1, 3);
    const std::string lines = log.take();
    EXPECT_EQ(occurrences(lines, "Bad state: need to free space in addEntry - disk space invariant not guaranteed"), 1u)
        << lines;
    EXPECT_EQ(keys(owner.removals()), keys({ cell(0, 0, 9) }));
    EXPECT_EQ(m.total(), 512 * 1024u + 4096u);

    // Cached again: refused, after the eviction; the first entry stays.
    EXPECT_THROW(
        try { m.commitEntry(cell(2, 0, 9), 5, 20000, 9); } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "inconsistent state - resource cached again");
            throw;
        },
        std::runtime_error);
    DiskCacheManager::Entry kept;
    ASSERT_TRUE(m.findEntry(cell(2, 0, 9), kept));
    EXPECT_EQ(kept.crc, 3u);
    EXPECT_EQ(kept.size, 1u);
    EXPECT_EQ(m.total(), 512 * 1024u + 4096u);
}

// Each state of one identifier, as hasEntry, lookup, touch and the counters
// see it.
TEST(DiskCacheManager, StatesOfOneIdentifier)
{
    configtest::IniScope ini;
    RecordingCacheOwner owner;
    DiskCacheManager& m = owner.manager();
    const ResourceIdentifier id = cell(5, 6, 7);
    std::uint32_t value = 0;

    // absent
    EXPECT_FALSE(m.hasEntry(id));
    EXPECT_FALSE(m.lookup(id, value));
    EXPECT_EQ(m.touch(id), 0u);

    // reserved: present for a request, nothing to look up or touch yet
    EXPECT_TRUE(m.reserveSpace(id, 5000));
    EXPECT_FALSE(m.reserveSpace(id, 5000));
    EXPECT_EQ(m.total(), 8192u);
    EXPECT_TRUE(m.hasEntry(id));
    EXPECT_FALSE(m.lookup(id, value));
    EXPECT_EQ(m.touch(id), 0u);

    // cached
    EXPECT_TRUE(m.releaseReservation(id, 5000));
    EXPECT_EQ(m.total(), 0u);
    m.commitEntry(id, 42, 5000, 0xABCD1234);
    EXPECT_EQ(m.total(), 8192u);
    EXPECT_TRUE(m.hasEntry(id));
    ASSERT_TRUE(m.lookup(id, value));
    EXPECT_EQ(value, 42u);
    EXPECT_EQ(m.touch(id), 0xABCD1234u);

    // pending deletion: denied, blocks returned, the crc still there
    m.commitEntry(cell(1, 1, 7), 1, 1, 1);
    EXPECT_TRUE(m.beginRemoval(id));
    EXPECT_FALSE(m.beginRemoval(id));
    EXPECT_EQ(m.total(), 4096u);
    EXPECT_FALSE(m.hasEntry(id));
    EXPECT_FALSE(m.lookup(id, value));
    EXPECT_EQ(m.touch(id), 0xABCD1234u);
    EXPECT_EQ(queueKeys(m), keys({ cell(1, 1, 7) }));
    EXPECT_EQ(m.entryCount(), 2u);

    // absent again once the delete ran
    m.forgetEntry(id);
    EXPECT_FALSE(m.isPendingDeletion(id));
    EXPECT_EQ(m.entryCount(), 1u);
    EXPECT_EQ(m.total(), 4096u);
    EXPECT_EQ(m.touch(id), 0u);
    EXPECT_TRUE(m.reserveSpace(id, 1)); // and can be stored anew
    EXPECT_TRUE(m.hasEntry(id));

    // A file deleted without a removal returns its blocks.
    m.forgetEntry(cell(1, 1, 7));
    EXPECT_EQ(m.total(), 4096u); // the reservation alone
    EXPECT_EQ(m.entryCount(), 0u);
}

// Removing what is only reserved drops the reservation, so the queued store
// writes nothing, and leaves no mark: the resource can be stored and served
// later.
TEST(DiskCacheManager, RemovalOfAReservationLeavesNoMark)
{
    configtest::IniScope ini;
    RecordingCacheOwner owner;
    DiskCacheManager& m = owner.manager();
    const ResourceIdentifier id = shapeToc("0000002a");

    ASSERT_TRUE(m.reserveSpace(id, 10));
    EXPECT_FALSE(m.beginRemoval(id));
    EXPECT_FALSE(m.isReserved(id));
    EXPECT_FALSE(m.isPendingDeletion(id));
    EXPECT_FALSE(m.hasEntry(id));
    EXPECT_EQ(m.total(), 4096u); // until the store task returns the blocks
    EXPECT_FALSE(m.releaseReservation(id, 10));
    EXPECT_EQ(m.total(), 0u);

    // Unknown: false, no mark either.
    EXPECT_FALSE(m.beginRemoval(customer(3)));
    EXPECT_FALSE(m.isPendingDeletion(customer(3)));

    // Stored again later: served.
    ASSERT_TRUE(m.reserveSpace(id, 10));
    ASSERT_TRUE(m.releaseReservation(id, 10));
    m.commitEntry(id, 2, 10, 5);
    std::uint32_t value = 0;
    EXPECT_TRUE(m.lookup(id, value));
    EXPECT_EQ(value, 2u);

    // A store queued before the removal of a cached entry writes nothing.
    ASSERT_TRUE(m.reserveSpace(id, 10));
    EXPECT_TRUE(m.beginRemoval(id));
    EXPECT_FALSE(m.releaseReservation(id, 10));
    EXPECT_EQ(m.total(), 0u);
}

TEST(DiskCacheManager, TouchMakesTheMostRecentlyUsed)
{
    configtest::IniScope ini;
    RecordingCacheOwner owner;
    DiskCacheManager& m = owner.manager();
    const ResourceIdentifier a = cell(0, 0, 6), b = cell(1, 0, 6), c = cell(2, 0, 6);
    for (const ResourceIdentifier& id : { a, b, c })
        m.commitEntry(id, 1, 1, 1);
    m.touch(a);
    EXPECT_EQ(queueKeys(m), keys({ b, c, a }));
    m.touch(c);
    EXPECT_EQ(queueKeys(m), keys({ b, a, c }));
    // Eviction follows the queue.
    m.freeSpace(2 * 4096);
    EXPECT_EQ(keys(owner.removals()), keys({ b }));
}

// Long runs of uses, removals and new entries (many more uses than
// entries, so that the queue's emptied places are cleared out several
// times) keep the order of a plain list kept beside them; the saved index,
// a reload and the eviction all follow that order.
TEST(DiskCacheManager, ManyUsesKeepTheQueueOrder)
{
    configtest::IniScope ini;
    diskcachetest::ScratchFolder root;
    RecordingCacheOwner owner;
    DiskCacheManager& m = owner.manager();
    std::vector<ResourceIdentifier> model;
    unsigned next = 0;
    auto add = [&] {
        const ResourceIdentifier id = cell(next++, 3, 8);
        m.commitEntry(id, 1, 1, 1);
        model.push_back(id);
    };
    for (int i = 0; i < 40; ++i)
        add();
    std::uint32_t seed = 7;
    for (int step = 0; step < 3000; ++step) {
        seed = seed * 1103515245u + 12345u;
        const std::size_t at = (seed >> 8) % model.size();
        switch ((seed >> 24) % 8) {
        case 0: // removal, its file deleted
            m.beginRemoval(model[at]);
            m.forgetEntry(model[at]);
            model.erase(model.begin() + std::ptrdiff_t(at));
            add();
            break;
        case 1:
            add();
            break;
        default: { // a use
            m.touch(model[at]);
            const ResourceIdentifier used = model[at];
            model.erase(model.begin() + std::ptrdiff_t(at));
            model.push_back(used);
        }
        }
        if (step % 500 == 0) {
            ASSERT_EQ(queueKeys(m), keys(model)) << "step " << step;
        }
    }
    EXPECT_EQ(queueKeys(m), keys(model));

    m.saveIndex(root.path().string());
    RecordingCacheOwner again;
    ASSERT_TRUE(again.manager().loadIndex(root / "index.dat"));
    EXPECT_EQ(queueKeys(again.manager()), keys(model));

    // Eviction down to five entries removes the least recently used first.
    m.freeSpace(5 * 4096);
    const std::vector<ResourceIdentifier> evicted(model.begin(), model.end() - 5);
    EXPECT_EQ(keys(owner.removals()), keys(evicted));
}

TEST(DiskCacheManager, BusyIsAMultiset)
{
    configtest::IniScope ini;
    RecordingCacheOwner owner;
    DiskCacheManager& m = owner.manager();
    const ResourceIdentifier a = cell(0, 0, 6), b = customer(1);
    m.releaseBusy(a); // none: nothing happens
    m.markBusy(a);
    m.markBusy(b);
    m.markBusy(a);
    m.releaseBusy(a);
    EXPECT_TRUE(m.isBusy(a));
    EXPECT_TRUE(m.isBusy(b));
    m.releaseBusy(a);
    EXPECT_FALSE(m.isBusy(a));
    EXPECT_TRUE(m.isBusy(b));
}

TEST(DiskCacheManager, NullIdentifierIsRefused)
{
    configtest::IniScope ini;
    RecordingCacheOwner owner;
    const ResourceIdentifier null;
    try {
        owner.manager().hasEntry(null);
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "ResourceIdentifier::getIdentifier: identifier is NULL");
    }
    EXPECT_THROW(owner.manager().reserveSpace(null, 1), std::runtime_error);
    EXPECT_EQ(owner.manager().total(), 0u);
}

// Stores, reads, removals and evictions from several threads at once: the
// counters stay balanced. Each thread runs the whole life of its own cells
// (reserve, store, read, remove, delete); the small maximum makes the
// threads evict each other's cells.
TEST(DiskCacheManager, ThreadsKeepTheCountersBalanced)
{
    configtest::IniScope ini;
    ini.set("NETWORK/DISKCACHE_MAX_SIZE_IN_MB", "1");
    RecordingCacheOwner owner; // its records change only under the manager's lock (eviction)
    DiskCacheManager& m = owner.manager();
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < 4; ++t)
        threads.emplace_back([&m, t] {
            for (unsigned round = 0; round < 300; ++round)
                for (unsigned i = 0; i < 8; ++i) {
                    const ResourceIdentifier id = cell(i, t, 6 + (round % 3));
                    const std::uint64_t size = 1000 + 4096 * ((round + i) % 40);
                    m.markBusy(id);
                    if (m.reserveSpace(id, size) && m.releaseReservation(id, size) && !m.hasEntry(id))
                        m.commitEntry(id, round, size, i);
                    m.releaseBusy(id);
                    m.touch(id);
                    std::uint32_t value = 0;
                    m.lookup(id, value);
                    m.beginRemoval(id);
                    m.forgetEntry(id); // the delete, whoever asked for it
                }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(m.entryCount(), 0u);
    EXPECT_EQ(m.total(), 0u);
    EXPECT_TRUE(m.queuedEntries().empty());
}

} // namespace diskcachemanagertest
