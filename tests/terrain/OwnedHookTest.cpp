// Process-wide hooks held by whoever set them: releasing one never unhooks
// another's, and the hook goes back to the latest registration still held.
#include "terrain/widget/OwnedHook.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace ownedhooktest {

namespace {

// A singleton's hook: whom it serves now ("" when unhooked).
struct Slot {
    std::string servedBy;
    int unhooks = 0;
};

void hold(OwnedHook& hook, Slot& slot, const std::string& name)
{
    hook.set(&slot, [&slot, name] { slot.servedBy = name; },
        [&slot] {
            slot.servedBy.clear();
            ++slot.unhooks;
        });
}

struct Step {
    char action; // 's' set, 'r' release
    int who; // 0, 1, 2
    const char* servedAfter;
};

struct Case {
    const char* name;
    std::vector<Step> steps;
    int unhooks;
};

TEST(OwnedHook, TheHookServesTheLatestRegistrationStillHeld)
{
    const char* names[] = { "a", "b", "c" };
    const std::vector<Case> cases {
        { "one holder", { { 's', 0, "a" }, { 'r', 0, "" } }, 1 },
        // The first view goes while the second holds the hook: it stays.
        { "earlier goes first", { { 's', 0, "a" }, { 's', 1, "b" }, { 'r', 0, "b" }, { 'r', 1, "" } }, 1 },
        // The second goes: the hook goes back to the first.
        { "later goes first", { { 's', 0, "a" }, { 's', 1, "b" }, { 'r', 1, "a" }, { 'r', 0, "" } }, 1 },
        { "middle goes", { { 's', 0, "a" }, { 's', 1, "b" }, { 's', 2, "c" }, { 'r', 1, "c" }, { 'r', 2, "a" },
                             { 'r', 0, "" } },
            1 },
        // Setting again makes the registration the current one.
        { "set again", { { 's', 0, "a" }, { 's', 1, "b" }, { 's', 0, "a" }, { 'r', 0, "b" }, { 'r', 1, "" } }, 1 },
        { "released twice", { { 's', 0, "a" }, { 'r', 0, "" }, { 'r', 0, "" } }, 1 },
    };
    for (const Case& c : cases) {
        Slot slot;
        std::array<OwnedHook, 3> hooks;
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const Step& step = c.steps[i];
            if (step.action == 's')
                hold(hooks[step.who], slot, names[step.who]);
            else
                hooks[step.who].release();
            EXPECT_EQ(slot.servedBy, step.servedAfter) << c.name << ", step " << i;
        }
        EXPECT_EQ(slot.unhooks, c.unhooks) << c.name;
    }
}

TEST(OwnedHook, SlotsAreApartAndTheEndOfAHolderReleases)
{
    Slot first;
    Slot second;
    OwnedHook other;
    hold(other, second, "other");
    {
        OwnedHook a;
        hold(a, first, "a");
        EXPECT_TRUE(a.current());
        OwnedHook b;
        hold(b, first, "b");
        EXPECT_FALSE(a.current());
        EXPECT_TRUE(b.current());
        EXPECT_TRUE(other.current());
    }
    EXPECT_EQ(first.servedBy, "");
    EXPECT_EQ(first.unhooks, 1);
    EXPECT_EQ(second.servedBy, "other");
    EXPECT_EQ(second.unhooks, 0);
}

} // namespace

} // namespace ownedhooktest
