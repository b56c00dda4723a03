// The tool framework: the registry's rules (activation, membership, the
// forwarded cursor signals, ports of an incompatible type) as one table,
// the data ports, the help overlay and the tool button, clicked as a user
// clicks it.
#include "terrain/widget/tools/DataPort.h"
#include "terrain/widget/tools/PathCreationTool.h"
#include "terrain/widget/tools/PathEditingTool.h"
#include "terrain/widget/tools/ToolButton.h"
#include "terrain/base/tools/ToolRegistry.h"
#include "terrain/widget/tools/ToolSettings.h"

#include "overlaylib/OverlayManager.h"
#include "overlaylib/TextBlock.h"
#include "overlaylib/TextOverlay.h"
#include "tests/QtTestApplication.h"
#include "tests/config/IniScope.h"
#include "tests/terrain/MouseHoldingTool.h"

#include <gtest/gtest.h>

#include <QTest>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using tools::Tool;
using tools::ToolRegistry;

// Writes every call and every registry signal into one journal.
class JournalTool : public testtools::MouseHoldingTool {
public:
    // The journal is held by reference and must outlive the tool. The optional flag must do so
    // too, as it is written from the destructor.
    JournalTool(std::string toolName, std::vector<std::string>& journal, bool* deleted = nullptr)
        : MouseHoldingTool(std::move(toolName))
        , m_journal(journal)
        , m_deleted(deleted)
    {
    }
    ~JournalTool() override
    {
        // The only way for a test to see who deletes the tool and when, since the pointer itself
        // cannot be asked afterwards.
        if (m_deleted)
            *m_deleted = true;
    }
    // The call goes into the same journal as the registry's signals, so a test can compare the
    // order of the two: signal first, then call.
    void activate() override { m_journal.push_back("activate " + name()); }
    void deactivate() override { m_journal.push_back("deactivate " + name()); }

private:
    std::vector<std::string>& m_journal;
    bool* m_deleted;
};

// Listens to five registry signals from construction to destruction. It disconnects in its
// destructor through the stored reference, so it must be destroyed before the registry; declaring
// it after the registry ensures that.
class RegistryJournal {
public:
    RegistryJournal(ToolRegistry& registry, std::vector<std::string>& journal)
        : lines(journal)
        , m_registry(registry)
    {
        registry.toolAdded.connect(this, &RegistryJournal::added);
        registry.toolRemoved.connect(this, &RegistryJournal::removed);
        registry.toolActivated.connect(this, &RegistryJournal::activated);
        registry.toolDeactivated.connect(this, &RegistryJournal::deactivated);
        registry.toolCursorChanged.connect(this, &RegistryJournal::cursor);
    }
    ~RegistryJournal()
    {
        m_registry.toolAdded.disconnect(this, &RegistryJournal::added);
        m_registry.toolRemoved.disconnect(this, &RegistryJournal::removed);
        m_registry.toolActivated.disconnect(this, &RegistryJournal::activated);
        m_registry.toolDeactivated.disconnect(this, &RegistryJournal::deactivated);
        m_registry.toolCursorChanged.disconnect(this, &RegistryJournal::cursor);
    }
    void added(ToolRegistry*, Tool* tool) { lines.push_back("toolAdded " + tool->name()); }
    void removed(ToolRegistry*, Tool* tool) { lines.push_back("toolRemoved " + tool->name()); }
    // With the active tool the listener sees.
    void activated(ToolRegistry* r, Tool* tool) { lines.push_back("toolActivated " + tool->name() + active(r)); }
    void deactivated(ToolRegistry* r, Tool* tool) { lines.push_back("toolDeactivated " + tool->name() + active(r)); }
    void cursor(ToolRegistry*, Tool* tool) { lines.push_back("toolCursorChanged " + tool->name()); }
    // Reads the active tool at the moment of the signal, not afterwards. That makes
    // "toolDeactivated A (A)" differ from "toolDeactivated A ()", which would mean the registry
    // had cleared it too early.
    static std::string active(ToolRegistry* r) { return r->activeTool ? " (" + r->activeTool->name() + ")" : " ()"; }

    std::vector<std::string>& lines;

private:
    ToolRegistry& m_registry;
};

// A port of another type, accepting path ports.
class OtherPort : public data::DataPort {
public:
    // The compatibility works one way. This port accepts type 1, the path ports, but reports type
    // 7, which a path port refuses; so connecting from here succeeds and connecting towards here
    // throws.
    OtherPort() { m_compatibleTypes.insert(1); }
    int type() const override { return 7; }
    // Moves no data and only counts, which is enough to tell whether a transfer was attempted.
    void transferTo(data::DataPort*) override { ++transfers; }
    int transfers = 0;
};

// One row of the table: an action on a registry prepared the same way each time, and the state
// expected afterwards. The journal covers only what the action caused, as it is emptied just
// before.
struct RegistryCase {
    const char* name;
    // Acts on the registry holding A and B with A active; the result that
    // the case's last call returned (true where it returns nothing).
    std::function<bool(ToolRegistry&, Tool& a, Tool& b, std::vector<std::string>& journal)> act;
    bool result;
    const char* activeAfter; // "" for none
    std::vector<std::string> journal;
    int countAfter;
};

// Each row gets a new registry with tools A and B, so a row may remove or switch tools without
// affecting the next. After the action, its result, the active tool, the journal and the count are
// compared, and finally that both tools were deleted.
TEST(ToolRegistry, ActivationAndMembershipCases)
{
    const std::vector<RegistryCase> cases = {
        { "re-activation deactivates, then activates",
            [](ToolRegistry& r, Tool& a, Tool&, auto&) { return r.activate(&a); }, true, "A",
            { "toolDeactivated A (A)", "deactivate A", "toolActivated A (A)", "activate A" }, 2 },
        { "activateAt -1 keeps the active tool", [](ToolRegistry& r, Tool&, Tool&, auto&) { return r.activateAt(-1); },
            false, "A", {}, 2 },
        { "activateAt past the end keeps the active tool",
            [](ToolRegistry& r, Tool&, Tool&, auto&) { return r.activateAt(r.count()); }, false, "A", {}, 2 },
        { "activateAt switches", [](ToolRegistry& r, Tool&, Tool&, auto&) { return r.activateAt(1); }, true, "B",
            { "toolDeactivated A (A)", "deactivate A", "toolActivated B (B)", "activate B" }, 2 },
        { "an unknown name changes nothing",
            [](ToolRegistry& r, Tool&, Tool&, auto&) { return r.activateByName("Unbekannt"); }, false, "A", {}, 2 },
        { "a known name switches", [](ToolRegistry& r, Tool&, Tool&, auto&) { return r.activateByName("B"); }, true,
            "B", { "toolDeactivated A (A)", "deactivate A", "toolActivated B (B)", "activate B" }, 2 },
        { "a null or unregistered tool changes nothing",
            [](ToolRegistry& r, Tool&, Tool&, auto& journal) {
                // Lives on the stack and was never added, so the registry must neither activate
                // nor own it. The expected false means both calls refused, since one true would
                // make the whole expression true.
                JournalTool stranger("C", journal);
                return r.activate(nullptr) || r.activate(&stranger);
            },
            false, "A", {}, 2 },
        { "a second deactivate emits nothing",
            [](ToolRegistry& r, Tool&, Tool&, auto&) {
                // The journal holds a single signal and a single call for the two deactivations:
                // with no active tool left, the second has nothing to announce.
                r.deactivate();
                r.deactivate();
                return true;
            },
            true, "", { "toolDeactivated A (A)", "deactivate A" }, 2 },
        { "removing the active tool deactivates it first",
            [](ToolRegistry& r, Tool& a, Tool&, auto&) {
                // The journal shows the full deactivation before toolRemoved, so listeners never
                // see a removed tool as the active one. The tool is not touched after this call,
                // because it belongs to the registry.
                r.remove(&a);
                return true;
            },
            true, "", { "toolDeactivated A (A)", "deactivate A", "toolRemoved A" }, 1 },
        { "removeAt out of range is ignored",
            [](ToolRegistry& r, Tool&, Tool&, auto&) {
                r.removeAt(-1);
                // With two tools the valid indices are 0 and 1, so 2 is the first one past the
                // end.
                r.removeAt(2);
                return true;
            },
            true, "A", {}, 2 },
        { "removing an inactive tool leaves the active one",
            [](ToolRegistry& r, Tool&, Tool& b, auto&) {
                r.remove(&b);
                return true;
            },
            true, "A", { "toolRemoved B" }, 1 },
        { "a taken name is refused and stays the caller's",
            [](ToolRegistry& r, Tool&, Tool&, auto& journal) {
                // Covers both sides of a refused add: the registry must not delete the tool, and
                // the caller still has to. The expected false means that it was neither added nor
                // deleted by the registry.
                bool deleted = false;
                auto* twin = new JournalTool("A", journal, &deleted);
                const bool added = r.add(twin);
                // A refused tool must not be connected to the registry either; otherwise a
                // toolCursorChanged line would appear in the journal, which is expected to be
                // empty.
                twin->setCursorShape(4, false); // not forwarded
                // Read before the delete below, which sets the flag itself.
                const bool kept = !deleted;
                delete twin;
                return added || !kept;
            },
            false, "A", {}, 2 },
        { "a second add of the same tool is refused", [](ToolRegistry& r, Tool& a, Tool&, auto&) { return r.add(&a); },
            false, "A", {}, 2 },
        { "the tools' signals are forwarded",
            [](ToolRegistry&, Tool& a, Tool& b, auto&) {
                // Both shapes differ from the starting one, so both tools emit. B is not active,
                // which shows that forwarding depends on membership and not on activation.
                a.setCursorShape(2, false);
                b.setCursorShape(3, false);
                return true;
            },
            true, "A", { "toolCursorChanged A", "toolCursorChanged B" }, 2 },
        { "the same cursor shape without force emits nothing",
            [](ToolRegistry&, Tool& a, Tool&, auto&) {
                // A tool starts with cursor kind 1, so this sets what is already there. Without
                // force such a call stays silent.
                a.setCursorShape(1, false);
                return a.cursor().kind == 1;
            },
            true, "A", {}, 2 },
        { "the same cursor shape with force emits once",
            [](ToolRegistry&, Tool& a, Tool&, auto&) {
                a.setCursorShape(1, true);
                return a.cursor().kind == 1;
            },
            true, "A", { "toolCursorChanged A" }, 2 },
        { "an equal cursor record emits only with force",
            [](ToolRegistry&, Tool& a, Tool&, auto&) {
                // A default record equals the tool's starting cursor. The first call therefore
                // emits nothing and the forced second one accounts for the single journal line.
                a.setCursor(tools::ToolCursor(), false);
                a.setCursor(tools::ToolCursor(), true);
                return true;
            },
            true, "A", { "toolCursorChanged A" }, 2 },
        { "a bitmap record with equal bytes is another buffer",
            [](ToolRegistry&, Tool& a, Tool&, auto&) {
                const unsigned char bytes[4] = { 1, 2, 3, 4 };
                a.setBitmapCursor(2, 2, bytes, 1, 1);
                tools::ToolCursor same;
                // Same bytes and size, but a buffer of its own. Bitmaps are compared by buffer and
                // not by content, so setting this record counts as a change and gives the second
                // signal, even without force.
                same.setBitmap(2, 2, bytes, 1, 1);
                a.setCursor(same, false);
                // Kind 9 marks a bitmap cursor. Its 2 x 2 pixels take one byte each, so index 3 is
                // the last byte, here 4.
                return a.cursor().kind == 9 && a.cursor().bitmap[3] == 4;
            },
            true, "A", { "toolCursorChanged A", "toolCursorChanged A" }, 2 },
        { "the tool's own cursor changes without a signal",
            [](ToolRegistry&, Tool& a, Tool&, auto&) {
                const unsigned char bytes[4] = { 1, 2, 3, 4 };
                // Acts on a second cursor beside the one the registry forwards: ownCursor() ends
                // as a bitmap of kind 9 while cursor() keeps its kind 1, and the journal stays
                // empty.
                a.setOverlayCursorShape(7);
                a.setOverlayCursor(2, 2, bytes, 0, 0);
                return a.cursor().kind == 1 && a.ownCursor().kind == 9;
            },
            true, "A", {}, 2 },
        { "an incompatible data port type is refused with its message",
            [](ToolRegistry&, Tool&, Tool&, auto& journal) {
                tools::PathCreationTool path(false);
                OtherPort other;
                // The try block stands inside the loop so that an exception from connect() does
                // not keep sendData() from being tried. A call that throws nothing leaves its line
                // out of the journal, and the comparison fails.
                for (int call = 0; call < 2; ++call) {
                    try {
                        if (call == 0)
                            path.outputPort()->connect(&other);
                        else
                            path.outputPort()->sendData(&other);
                    } catch (const std::runtime_error& error) {
                        journal.push_back(error.what());
                    }
                }
                // A refusal must come before any effect: no connection is stored and no transfer
                // has begun.
                return path.outputPort()->connectedPorts().empty() && other.transfers == 0;
            },
            true, "A",
            { "ERROR in DataPort::connect(): incompatible data port type!",
                "ERROR in DataPort::sendData(): incompatible data port type!" },
            2 },
    };
    for (const RegistryCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> journal;
        // Declared outside the inner block, because the tools write to the flags when the registry
        // is destroyed at its end.
        bool aDeleted = false, bDeleted = false;
        {
            ToolRegistry registry;
            // Constructed after the registry and so destroyed before it. It disconnects while the
            // registry still exists, and nothing the registry signals during its own destruction
            // reaches the journal.
            RegistryJournal listener(registry, journal);
            auto* a = new JournalTool("A", journal, &aDeleted);
            auto* b = new JournalTool("B", journal, &bDeleted);
            ASSERT_TRUE(registry.add(a));
            ASSERT_TRUE(registry.add(b));
            // Adding announces the tools in order but activates none of them.
            EXPECT_EQ(journal, (std::vector<std::string> { "toolAdded A", "toolAdded B" }));
            ASSERT_TRUE(registry.activate(a));
            // Drops the lines of the preparation, so each row's journal starts with A active and
            // nothing recorded.
            journal.clear();

            const bool result = c.act(registry, *a, *b, journal);

            EXPECT_EQ(result, c.result);
            EXPECT_EQ(registry.activeTool ? registry.activeTool->name() : std::string(), c.activeAfter);
            // The tools' calls and the registry's signals, in their order.
            EXPECT_EQ(journal, c.journal);
            EXPECT_EQ(registry.count(), c.countAfter);
        }
        // Holds for tools still registered and for those the row removed: by the time the registry
        // is gone, both must have been deleted.
        EXPECT_TRUE(aDeleted && bDeleted) << "the registry deletes its tools";
    }
}

// Activation order inside the registry: listeners of toolDeactivated see
// the old tool as active, those of toolActivated the new one.
TEST(ToolRegistry, ListenersSeeTheActiveToolOfTheirStep)
{
    std::vector<std::string> journal;
    ToolRegistry registry;
    RegistryJournal listener(registry, journal);
    registry.add(new JournalTool("A", journal));
    registry.add(new JournalTool("B", journal));
    // The first activation has no tool to deactivate, so the journal has no toolDeactivated line
    // ahead of it. The switch to B then gives all four steps, the old tool's two before the new
    // one's.
    registry.activateByName("A");
    registry.activateByName("B");
    registry.deactivate();
    EXPECT_EQ(journal,
        (std::vector<std::string> { "toolAdded A", "toolAdded B", "toolActivated A (A)", "activate A",
            "toolDeactivated A (A)", "deactivate A", "toolActivated B (B)", "activate B", "toolDeactivated B (B)",
            "deactivate B" }));
}

TEST(ToolCursor, BitmapCopiesAreOwnBuffers)
{
    // Six bytes for the 3 x 2 bitmap, one byte a pixel.
    const unsigned char bytes[6] = { 1, 2, 3, 4, 5, 6 };
    tools::ToolCursor a;
    a.setBitmap(3, 2, bytes, 1, 0);
    tools::ToolCursor b(a);
    ASSERT_NE(b.bitmap.get(), nullptr);
    // Two records sharing one buffer would both believe they own it, so the copy must have the
    // same bytes at another address.
    EXPECT_NE(b.bitmap.get(), a.bitmap.get());
    EXPECT_EQ(
        std::vector<unsigned char>(b.bitmap.get(), b.bitmap.get() + 6), std::vector<unsigned char>(bytes, bytes + 6));
    // An assignment that released its own buffer before copying would lose the bytes here; the
    // last one, at index 5, must still be 6.
    a = a;
    EXPECT_EQ(a.bitmap[5], 6);
    // A null buffer or an empty size leaves no bitmap.
    tools::ToolCursor empty;
    empty.setBitmap(0, 5, bytes, 0, 0);
    // The record becomes a bitmap cursor even without pixels. Code that finds kind 9 therefore
    // still has to test the buffer for null.
    EXPECT_EQ(empty.kind, 9u);
    EXPECT_EQ(empty.bitmap.get(), nullptr);
}

// Follows a path from the creation tool's output port to the editing tool's input port: connect,
// send, disconnect. Null arguments are passed along the way and must have no effect.
TEST(DataPort, PathPortsConnectAndTransferThePath)
{
    tools::PathCreationTool creation(false);
    tools::PathEditingTool editing(false);
    OtherPort other;
    creation.points = { Vector3f(1, 2, 3), Vector3f(4, 5, 6) };

    // A null port is nothing (incompatible types: the registry's table).
    creation.outputPort()->sendData(nullptr);
    creation.outputPort()->connect(nullptr);
    EXPECT_TRUE(creation.outputPort()->connectedPorts().empty());

    creation.outputPort()->connect(editing.inputPort());
    // The repeated call is deliberate: a port is kept once however often it is connected, so one
    // send does not deliver twice.
    creation.outputPort()->connect(editing.inputPort());
    EXPECT_EQ(creation.outputPort()->connectedPorts().size(), 1u);
    // Cleared first, so that only the transfer can have set the flag checked below.
    editing.pointsChanged = false;
    creation.outputPort()->sendToConnected();
    EXPECT_EQ(editing.points, creation.points);
    EXPECT_TRUE(editing.pointsChanged);

    // The other port takes path ports; a path port gives it nothing.
    other.connect(creation.inputPort());
    // The sending port's own transferTo() does the work, which is why the count rises on this
    // side.
    other.sendToConnected();
    EXPECT_EQ(other.transfers, 1);
    creation.outputPort()->sendData(editing.inputPort());
    creation.outputPort()->disconnect(editing.inputPort());
    // Comes after the only connection was taken away, so it meets an empty list as well as a null
    // port.
    creation.outputPort()->disconnect(nullptr);
    EXPECT_TRUE(creation.outputPort()->connectedPorts().empty());
}

TEST(PathTool, MapPointsAppliesTheFunction)
{
    // Starts with three old points while the input has two. The result must have exactly two, so
    // old content is replaced and not appended to: (1, 2, 3) becomes (3, 2, 1 x 2) and (4, 5, 6)
    // becomes (6, 5, 4 x 2).
    tools::PointList out { Vector3f(9, 9, 9), Vector3f(), Vector3f() };
    tools::PathTool::mapPoints(
        { Vector3f(1, 2, 3), Vector3f(4, 5, 6) }, out, [](float x, float y, float z) { return Vector3f(z, y, x * 2); });
    EXPECT_EQ(out, (tools::PointList { Vector3f(3, 2, 2), Vector3f(6, 5, 8) }));
}

// Restores the tool settings after each test, since they are process-wide objects that a later
// test would otherwise find changed. This happens in the destructor, so a test left early by an
// ASSERT is covered too.
class HelpOverlayTest : public ::testing::Test {
protected:
    ~HelpOverlayTest() override
    {
        tools::helpOverlaySettings() = tools::HelpOverlaySettings();
        tools::pathToolSettings() = tools::PathToolSettings();
    }
    static std::vector<std::string> childNames()
    {
        std::vector<std::string> names;
        for (const Overlay* child : OverlayManager::instance()->childOverlays())
            names.push_back(child->overlayName());
        return names;
    }
    configtest::IniScope ini;
};

TEST_F(HelpOverlayTest, ShownOnlyWhileSwitchedOn)
{
    testsupport::qtApplication();
    // Compared with the list at the end instead of with an empty one, because the manager is
    // shared and may already hold overlays of others.
    const std::vector<std::string> before = childNames();
    tools::loadToolSettings();
    ASSERT_FALSE(tools::helpOverlaySettings().show);
    ToolRegistry registry;
    // The registry takes ownership once the tool is added, so the test never deletes it.
    auto* creation = new tools::PathCreationTool(false);
    registry.add(creation);
    registry.activate(creation);
    EXPECT_EQ(childNames(), before) << "switched off";
    registry.deactivate();

    ini.set("TOOL_SHOW_OVERLAY_HELP", "1");
    ini.set("TOOL_HEADING_FONT_COLOR", "0xFF00FF00");
    // Changing the configuration alone has no effect; the values reach the tools only through this
    // call, which must come before the activation that builds the overlay.
    tools::loadToolSettings();
    registry.activate(creation);
    // The overlay is found by a name made from the tool's name and the ending _ToolInfo, directly
    // below the root.
    auto* overlay = dynamic_cast<TextOverlay*>(OverlayManager::instance()->getOverlay("/Pfad erstellen_ToolInfo"));
    ASSERT_NE(overlay, nullptr);
    // Each help line takes two blocks, a heading and its text, so six blocks are three lines. Even
    // indices are headings: block 0 has the configured colour, block 1 the default text colour.
    ASSERT_EQ(overlay->blockCount(), 6u);
    EXPECT_EQ(overlay->blockSpacing, 2);
    EXPECT_EQ(overlay->textBlock(0)->textColor, 0xFF00FF00u);
    EXPECT_EQ(overlay->textBlock(1)->textColor, 0xFFFFFFA0u);
    EXPECT_EQ(overlay->anchor(Overlay::Bottom).value, 100);
    // Replacing the lines keeps the overlay.
    tools::replaceHelpOverlayLines("Pfad erstellen", { { "Kopf", "Text" } });
    // One line is left, hence two blocks. The pointer obtained earlier is used again, which only
    // works because the lines are exchanged inside the same overlay.
    EXPECT_EQ(overlay->blockCount(), 2u);
    registry.deactivate();
    // Deactivating the tool takes its overlay away, so the pointer must not be used from here on.
    EXPECT_EQ(childNames(), before);
    // Removing what is not there is nothing.
    tools::removeHelpOverlay("Pfad erstellen");
    EXPECT_EQ(childNames(), before);
}

TEST(ToolSettings, ReadFromTheConfiguration)
{
    configtest::IniScope ini;
    ini.set("PATH_EDITING_TOOL_POINT_PICK_THRESHOLD", "16");
    ini.set("PATH_TOOL_CONTROL_POINT_COLOR", "(0, 0, 1)");
    // Not a number, so the threshold keeps its default of 4, while the readable entries beside it
    // are still taken over.
    ini.set("MEASURE_TOOL_FREEHAND_THRESHOLD", "viele");
    tools::loadToolSettings();
    EXPECT_EQ(tools::pathToolSettings().pointPickThreshold, 16);
    EXPECT_EQ(tools::pathToolSettings().controlPointColor, Vector3f(0, 0, 1));
    EXPECT_EQ(tools::pathToolSettings().creationFreehandThreshold, 4) << "an unreadable value keeps the default";
    EXPECT_EQ(tools::pathToolSettings().pointCreationThreshold, 100);
    // The settings outlive the test, so they go back to their defaults for the tests after it.
    // Only EXPECT checks stand above, which do not leave the function, so this line is reached.
    tools::pathToolSettings() = tools::PathToolSettings();
}

// The button and the registry are coupled both ways: a click changes the active tool, and a change
// made elsewhere moves the check mark. The steps build on each other, each starting from the state
// the one before left.
TEST(ToolButton, CheckedExactlyWhileItsToolIsActive)
{
    testsupport::qtApplication();
    std::vector<std::string> journal;
    // The one registry shared by the whole process, not a local one. The tools need names no other
    // tool has, and both must be removed again by the end of the test.
    ToolRegistry& registry = ToolRegistry::instance();
    auto* a = new JournalTool("Knopf A", journal);
    auto* b = new JournalTool("Knopf B", journal);
    ASSERT_TRUE(registry.add(a));
    ASSERT_TRUE(registry.add(b));
    {
        // The buttons live in an inner block so that they are gone before the last tool is
        // removed; only the removal of b is meant to happen under a living button.
        ToolButton button(QString::fromUtf8("Messen"), a);
        ToolButton other(QString::fromUtf8("Anderes"), b);
        button.show();
        EXPECT_TRUE(button.isCheckable());
        EXPECT_FALSE(button.isChecked());

        // Activated elsewhere, by name.
        registry.activateByName("Knopf A");
        // No click was involved, so the button must have followed the registry's signal. Only the
        // button of the activated tool reacts.
        EXPECT_TRUE(button.isChecked());
        EXPECT_FALSE(other.isChecked());
        // A click on the checked button deactivates the tool.
        QTest::mouseClick(&button, Qt::LeftButton);
        EXPECT_EQ(registry.activeTool, nullptr);
        EXPECT_FALSE(button.isChecked());
        // A click activates it again.
        QTest::mouseClick(&button, Qt::LeftButton);
        EXPECT_EQ(registry.activeTool, a);
        EXPECT_TRUE(button.isChecked());
        // The other button's click moves the check mark.
        QTest::mouseClick(&other, Qt::LeftButton);
        // One click does two things: the registry deactivates the first tool before it activates
        // the second, and each button follows its own tool.
        EXPECT_EQ(registry.activeTool, b);
        EXPECT_FALSE(button.isChecked());
        EXPECT_TRUE(other.isChecked());
        // A removed tool leaves its button unchecked and inert.
        registry.remove(b);
        EXPECT_FALSE(other.isChecked());
        // The button drops its pointer when its tool is removed. Without that, the click below
        // would hand a deleted tool to the registry.
        EXPECT_EQ(other.tool(), nullptr);
        QTest::mouseClick(&other, Qt::LeftButton);
        EXPECT_FALSE(other.isChecked());
        EXPECT_EQ(registry.activeTool, nullptr);
    }
    // Takes the remaining tool out of the shared registry, where its reference to the local
    // journal would otherwise outlast the test.
    registry.remove(a);
}

TEST(ToolText, UntranslatedTextComesBackAsItWas)
{
    testsupport::qtApplication();
    EXPECT_EQ(tools::translateString("Tool", "Benutzerpfad erzeugen"), "Benutzerpfad erzeugen");
    // The second text has letters outside ASCII, two bytes each in UTF-8, so it shows that the way
    // through the translation and back does not change the encoding.
    EXPECT_EQ(tools::translateString("Tool", "Höhe über Grund"), "Höhe über Grund");
}

} // namespace
