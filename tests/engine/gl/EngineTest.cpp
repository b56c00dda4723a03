// The engine base: naming and registry, its own display and input, the
// start-up sequence and the timer it installs.
#include "engine/gl/DisplayAPI.h"
#include "engine/gl/Engine.h"
#include "engine/gl/InputAPI.h"
#include "foundation/Log.h"
#include "foundation/Timer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Stands in for a real display: init() answers whatever the constructor was given, which lets a
// test make the display step succeed or fail at will.
class FakeDisplay : public DisplayAPI {
public:
    explicit FakeDisplay(bool ok = true, int* deleted = nullptr)
        : m_ok(ok)
        , m_deleted(deleted)
    {
    }
    ~FakeDisplay() override
    {
        // The counter is optional and not owned. It must outlive the fake, so the tests that pass
        // one declare it before the fakes.
        if (m_deleted)
            ++*m_deleted;
    }
    bool init() override { return m_ok; }
    int getWidth() const override { return 64; }
    int getHeight() const override { return 32; }

private:
    bool m_ok;
    int* m_deleted;
};

class FakeInput : public InputAPI {
public:
    explicit FakeInput(int* deleted = nullptr)
        : m_deleted(deleted)
    {
    }
    ~FakeInput() override
    {
        if (m_deleted)
            ++*m_deleted;
    }

private:
    int* m_deleted;
};

// Records which start-up steps ran; the GL step is replaced (no context here).
class RecordingEngine : public Engine {
public:
    using Engine::Engine;
    // Step names in the order they finished. A step that failed is listed too, so the last entry
    // shows where the start-up ended.
    std::vector<std::string> steps;
    // Set to false before init() to make the third step fail without touching the display or
    // input.
    bool reservedResult = true;

    // The argument runs the base step first, so its name is recorded after the real work, and the
    // result goes back unchanged to steer init().
    bool initDisplay() override { return record("display", Engine::initDisplay()); }
    bool initInput() override { return record("input", Engine::initInput()); }
    bool initReserved() override { return record("reserved", reservedResult); }
    bool initTimer() override { return record("timer", Engine::initTimer()); }
    bool initGL() override { return record("gl", true); }

private:
    bool record(const char* step, bool result)
    {
        steps.push_back(step);
        return result;
    }
};

// Reads the number behind the seven characters of the prefix: "ENGINE_12" gives 12. The prefix
// check does not stop the function, so a name without digits there ends in an exception from
// std::stoul.
unsigned nameNumber(const Engine& engine)
{
    const std::string& name = engine.getName();
    EXPECT_EQ(name.rfind("ENGINE_", 0), 0u) << name;
    return static_cast<unsigned>(std::stoul(name.substr(7)));
}

TEST(Engine, UnnamedEnginesAreNumberedInOrderAndRegistered)
{
    Engine first(nullptr, nullptr);
    Engine second(nullptr, nullptr);
    // The step between two numbers is compared, not the numbers themselves, because engines made
    // earlier in the same process may have used some already.
    EXPECT_EQ(nameNumber(second), nameNumber(first) + 1);
    Engine named(nullptr, nullptr, "MainTerrainEngine");
    EXPECT_EQ(named.getName(), "MainTerrainEngine");

    EXPECT_EQ(Engine::findEngine(first.getName()), &first);
    EXPECT_EQ(Engine::findEngine("MainTerrainEngine"), &named);
    const auto& engines = Engine::engines();
    // Must stop the test when it fails: with fewer than three entries, size() - 3 below would wrap
    // round to a huge index.
    ASSERT_GE(engines.size(), 3u);
    // Counted from the end, since engines from elsewhere in the process may stand before these
    // three.
    EXPECT_EQ(engines[engines.size() - 3], &first);
    EXPECT_EQ(engines.back(), &named);
}

TEST(Engine, ATakenNameKeepsItsEngineAndDestructionUnregisters)
{
    // Held by pointer so that it can be destroyed in mid-test, while the registry is still being
    // examined.
    auto first = std::make_unique<Engine>(nullptr, nullptr, "Twin");
    {
        Engine twin(nullptr, nullptr, "Twin");
        // The name lookup stays with the engine that took the name first, yet the newcomer does
        // join the list of engines.
        EXPECT_EQ(Engine::findEngine("Twin"), first.get());
        EXPECT_EQ(Engine::engines().back(), &twin);
    }
    // The twin's destructor must not take away a name entry that belongs to another engine.
    EXPECT_EQ(Engine::findEngine("Twin"), first.get());
    // Kept for comparing addresses; the object is gone by the time it is used, so it must not be
    // dereferenced.
    const Engine* raw = first.get();
    first.reset();
    EXPECT_EQ(Engine::findEngine("Twin"), nullptr);
    for (const Engine* engine : Engine::engines())
        EXPECT_NE(engine, raw);
}

TEST(Engine, InfoTextIsACopy)
{
    Engine engine(nullptr, nullptr);
    EXPECT_EQ(engine.getInfoText(), nullptr);
    EXPECT_EQ(engine.getInfoNumber(), 1);
    std::string text = "about";
    engine.setInfoText(text.c_str(), 7);
    text = "changed";
    ASSERT_NE(engine.getInfoText(), nullptr);
    EXPECT_EQ(*engine.getInfoText(), "about");
    EXPECT_EQ(engine.getInfoNumber(), 7);
}

TEST(Engine, EachEngineKeepsItsOwnDisplayAndInputAndDeletesNeither)
{
    int displaysDeleted = 0;
    int inputsDeleted = 0;
    // The fakes live on the stack, so an engine that deleted one would be freeing memory it does
    // not own; the counters would show it.
    FakeDisplay display1(true, &displaysDeleted), display2(true, &displaysDeleted);
    FakeInput input1(&inputsDeleted), input2(&inputsDeleted);
    auto first = std::make_unique<Engine>(&display1, &input1);
    auto second = std::make_unique<Engine>(&display2, &input2);
    // A second engine takes nothing from the first.
    EXPECT_EQ(first->display(), &display1);
    EXPECT_EQ(first->input(), &input1);
    EXPECT_EQ(second->display(), &display2);
    EXPECT_EQ(second->input(), &input2);

    second.reset();
    EXPECT_EQ(displaysDeleted, 0);
    EXPECT_EQ(inputsDeleted, 0);
    EXPECT_EQ(first->display(), &display1);
    // The remaining engine must still start its own devices after the other engine is gone.
    EXPECT_TRUE(first->initDisplay());
    EXPECT_TRUE(first->initInput());
    // Replacing one deletes nothing either.
    first->setDisplay(&display2);
    first->setInput(nullptr);
    EXPECT_EQ(first->display(), &display2);
    EXPECT_EQ(first->input(), nullptr);
    first.reset();
    EXPECT_EQ(displaysDeleted, 0);
    EXPECT_EQ(inputsDeleted, 0);
}

TEST(Engine, InitRunsTheStepsInOrderAndStopsAtTheFirstFailure)
{
    FakeDisplay display, failing(false);
    FakeInput input;
    logging::setLevels(1);
    {
        RecordingEngine engine(&display, &input);
        EXPECT_TRUE(engine.init());
        EXPECT_EQ(engine.steps, (std::vector<std::string> { "display", "input", "reserved", "timer", "gl" }));
        // The timer outlives the step that made it and is reached through the class. The bounds
        // are loose: a new timer reads near zero, and 60 leaves room for a slow machine.
        ASSERT_NE(Engine::timer(), nullptr);
        EXPECT_GE(Engine::timer()->getTime(), 0.0);
        EXPECT_LT(Engine::timer()->getTime(), 60.0);
    }
    {
        RecordingEngine engine(&display, &input);
        // A failure in the middle: the two steps before it are recorded, timer and gl are not.
        engine.reservedResult = false;
        EXPECT_FALSE(engine.init());
        EXPECT_EQ(engine.steps, (std::vector<std::string> { "display", "input", "reserved" }));
    }
    {
        RecordingEngine engine(&failing, &input);
        EXPECT_FALSE(engine.init());
        EXPECT_EQ(engine.steps, (std::vector<std::string> { "display" }));
    }
    logging::setLevels(0);
}

TEST(Engine, MissingInstancesAreLoggedAndEndTheStartUp)
{
    FakeDisplay display;
    FakeInput input;
    logging::setLevels(1);
    {
        RecordingEngine engine(nullptr, &input);
        // Capture starts after the engine is built, so the log holds what init() wrote and nothing
        // from the constructor.
        testing::internal::CaptureStderr();
        EXPECT_FALSE(engine.init());
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_NE(log.find(" [e] failed (missing display API instance)!"), std::string::npos) << log;
        EXPECT_EQ(engine.steps, (std::vector<std::string> { "display" }));
    }
    {
        RecordingEngine engine(&display, nullptr);
        testing::internal::CaptureStderr();
        EXPECT_FALSE(engine.init());
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_NE(log.find(" [e] failed (missing input API instance)!"), std::string::npos) << log;
        EXPECT_EQ(engine.steps, (std::vector<std::string> { "display", "input" }));
    }
    logging::setLevels(0);
}

TEST(Engine, EveryInitTimerInstallsAFreshTimer)
{
    Engine engine(nullptr, nullptr);
    ASSERT_TRUE(engine.initTimer());
    // Good until the next initTimer(), which installs another timer; the last check therefore asks
    // Engine::timer() again instead of using this pointer.
    TimerAPI* timer = Engine::timer();
    ASSERT_NE(timer, nullptr);
    // Moves this timer far ahead, so that a reading below 10 afterwards can come from a new timer
    // but not from this one.
    timer->setTime(10.0);
    EXPECT_GE(Engine::timer()->getTime(), 10.0);
    ASSERT_TRUE(engine.initTimer());
    EXPECT_LT(Engine::timer()->getTime(), 10.0);
}

} // namespace
