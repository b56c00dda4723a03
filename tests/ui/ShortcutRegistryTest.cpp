/*
 * Checks the shared shortcut table in both directions, from key sequence to function number and
 * back. A sequence with no function gives 0, and a function with no sequence gives an empty one.
 */
#include "terrain/base/ShortcutRegistry.h"

#include <gtest/gtest.h>

TEST(ShortcutRegistry, KeySequencesMapToTheirMenuFunctionsAndOthersToNone)
{
    ShortcutRegistry& registry = ShortcutRegistry::instance();
    const struct {
        QKeySequence keys;
        int function;
    } cases[] = {
        { QKeySequence(Qt::Key_F11), gui::MF_FULLSCREEN },
        { QKeySequence(Qt::ALT | Qt::Key_P), gui::MF_PLAY_FLIGHT },
        { QKeySequence(Qt::Key_P), 0 },
        { QKeySequence(Qt::SHIFT | Qt::Key_P), 0 },
        { QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_P), 0 },
        { QKeySequence(Qt::SHIFT | Qt::Key_F11), 0 },
    };
    // Modifiers have to match exactly: P without Alt, or Alt+P with Ctrl added, gives 0 and not
    // the function of Alt+P.
    for (const auto& c : cases)
        EXPECT_EQ(registry.idFor(c.keys), c.function) << c.keys.toString().toStdString();
}

TEST(ShortcutRegistry, FunctionsGiveTheirSequenceAndUnknownOnesAnEmptyOne)
{
    ShortcutRegistry& registry = ShortcutRegistry::instance();
    EXPECT_EQ(registry.shortcut(gui::MF_FULLSCREEN), QKeySequence(Qt::Key_F11));
    EXPECT_EQ(registry.shortcut(gui::MF_PLAY_FLIGHT), QKeySequence(QStringLiteral("Alt+P")));
    EXPECT_TRUE(registry.shortcut(3).isEmpty());
    // Asking stored the empty sequence, which still maps to no function.
    EXPECT_TRUE(registry.shortcut(3).isEmpty());
    EXPECT_EQ(registry.idFor(QKeySequence()), 0);
    // Every call hands out the same object, so what one lookup stores is seen by later ones.
    EXPECT_EQ(&registry, &ShortcutRegistry::instance());
}
