/*
 * Exercises a registry that files jobs under the names they care about and runs them when such a
 * file is reported as updated. RecordingJob writes each run and each deletion into a Trace, so the
 * tests can check order, ownership and that a job filed under several names is deleted once. The
 * base registry is driven directly, while the Qt variant queues requests and applies them when its
 * own thread processes events. The current instance, the masks and the pool of job type bits are
 * shared state, so tests that replace the instance put it back with a null one.
 */
#include "foundation/FileUpdateJob.h"
#include "foundation/FileUpdateJobRegistryQt.h"

#include "tests/QtTestApplication.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

// Kinds take their bits during static initialisation, as the program's do.
const int kIconJob = FileUpdateJobRegistry::nextJobType();
// Initialisers within one source file run from top to bottom, which gives kIconJob 1 and this one
// 2.
const int kLabelJob = FileUpdateJobRegistry::nextJobType();

// Lives outside the jobs so that it can still be read after they are deleted. It has to outlive
// each job, because the job's destructor writes to it.
struct Trace {
    std::vector<std::string> runs; // "<job>:<file>"
    int deletions = 0;
};

class RecordingJob : public FileUpdateJob {
public:
    RecordingJob(int type, std::string name, std::set<std::string> files, Trace* trace)
        : FileUpdateJob(type)
        , m_name(std::move(name))
        , m_files(std::move(files))
        , m_trace(trace)
    {
    }
    ~RecordingJob() override { ++m_trace->deletions; }
    void execute(const std::string& fileName) override
    {
        m_trace->runs.push_back(m_name + ":" + fileName);
        // The hook is optional; calling an empty std::function would throw.
        if (onExecute)
            onExecute();
    }
    std::set<std::string> fileNames() const override { return m_files; }

    std::function<void()> onExecute;

private:
    std::string m_name;
    std::set<std::string> m_files;
    Trace* m_trace;
};

TEST(FileUpdateJobRegistry, JobTypesAreSingleBitsTakenInOrder)
{
    EXPECT_EQ(kIconJob, 1);
    EXPECT_EQ(kLabelJob, 2);
}

TEST(FileUpdateJobRegistry, JobsRunForEveryUpdateOfTheirFilesInRegistrationOrder)
{
    Trace trace;
    {
        FileUpdateJobRegistry registry;
        ASSERT_TRUE(registry.addJob(new RecordingJob(kIconJob, "icons", { "hut.png", "lift.png" }, &trace)));
        ASSERT_TRUE(registry.addJob(new RecordingJob(kLabelJob, "label", { "hut.png", "" }, &trace)));
        // The count is of names rather than jobs: two for icons plus one for label.
        EXPECT_EQ(registry.jobs().size(), 3u); // the empty name is not registered

        registry.notifyFileUpdated("hut.png");
        // Only the last part of a path is compared, so a full path reaches the job filed under
        // lift.png.
        registry.notifyFileUpdated("/var/cache/velmarok/icons/lift.png");
        registry.notifyFileUpdated("other.png");
        registry.notifyFileUpdated("hut.png");
        EXPECT_EQ(trace.runs,
            (std::vector<std::string> {
                "icons:hut.png", "label:hut.png", "icons:lift.png", "icons:hut.png", "label:hut.png" }));
        EXPECT_EQ(trace.deletions, 0);
    }
    // The registry owns its jobs; the one under two names is deleted once.
    EXPECT_EQ(trace.deletions, 2);
}

TEST(FileUpdateJobRegistry, LeafNameOfPaths)
{
    // Both kinds of slash separate. A path that ends in one gives ".", while the root alone and
    // the empty string come back unchanged.
    const std::pair<std::string, std::string> cases[] = {
        { "a.png", "a.png" },
        { "/x/y/a.png", "a.png" },
        { "x\\y\\a.png", "a.png" },
        { "/x/y/", "." },
        { "/", "/" },
        { "", "" },
        { "dir/sub.d/file", "file" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(FileUpdateJobRegistry::leafName(c.first), c.second) << c.first;

    Trace trace;
    FileUpdateJobRegistry registry;
    // A job may be filed under "." and is then reached by a path with a trailing slash.
    registry.addJob(new RecordingJob(kIconJob, "dot", { "." }, &trace));
    registry.notifyFileUpdated("/cache/icons/");
    EXPECT_EQ(trace.runs, (std::vector<std::string> { "dot:." }));
}

TEST(FileUpdateJobRegistry, MaskingDeletesEachJobOnceAndRefusesLaterOnes)
{
    // Declared before the registry, and so destroyed after it, because the registry's jobs still
    // count their deletion here.
    Trace trace;
    FileUpdateJobRegistry registry;
    registry.addJob(new RecordingJob(kIconJob, "three", { "a", "b", "c" }, &trace));
    registry.addJob(new RecordingJob(kLabelJob, "label", { "a" }, &trace));
    registry.maskJobTypes(kIconJob);
    EXPECT_EQ(trace.deletions, 1);
    // All three entries of the first job are gone, leaving the single one of label.
    EXPECT_EQ(registry.jobs().size(), 1u);
    EXPECT_EQ(registry.maskedJobTypes(), kIconJob);

    // May live on the stack because a refused job stays with the caller; a registry that took it
    // would delete it.
    RecordingJob refused(kIconJob, "late", { "a" }, &trace);
    EXPECT_FALSE(registry.addJob(&refused));
    registry.notifyFileUpdated("a");
    EXPECT_EQ(trace.runs, (std::vector<std::string> { "label:a" }));

    // Masks add up and are never cleared.
    registry.maskJobTypes(kLabelJob);
    EXPECT_EQ(registry.maskedJobTypes(), kIconJob | kLabelJob);
    EXPECT_TRUE(registry.jobs().empty());
}

TEST(FileUpdateJobRegistry, AJobMaskingItsKindWhileRunningStopsTheOthersOfThatKind)
{
    Trace trace;
    FileUpdateJobRegistry registry;
    auto* first = new RecordingJob(kIconJob, "first", { "a" }, &trace);
    // Masking in the middle of a notification deletes the second job before its turn. The walk
    // over the jobs of this file must cope with that and still reach the third one.
    first->onExecute = [&registry] { registry.maskJobTypes(kLabelJob); };
    registry.addJob(first);
    registry.addJob(new RecordingJob(kLabelJob, "second", { "a" }, &trace));
    registry.addJob(new RecordingJob(kIconJob, "third", { "a" }, &trace));
    registry.notifyFileUpdated("a");
    EXPECT_EQ(trace.runs, (std::vector<std::string> { "first:a", "third:a" }));
    EXPECT_EQ(trace.deletions, 1);
}

TEST(FileUpdateJobRegistry, BaseRegistryRefusesAndIgnoresRequests)
{
    // With no registry set, instance() still returns a usable base registry, so callers need no
    // null check.
    FileUpdateJobRegistry* current = FileUpdateJobRegistry::instance();
    ASSERT_NE(current, nullptr);
    Trace trace;
    auto* job = new RecordingJob(kIconJob, "job", { "a" }, &trace);
    EXPECT_FALSE(current->submitJob(job));
    delete job; // the submitter keeps a refused job
    // The base registry drops posted requests: the mask stays 0 and no job runs.
    current->postFileUpdated("a");
    current->postMaskJobTypes(kIconJob);
    current->postRemoveJob(nullptr);
    EXPECT_EQ(current->maskedJobTypes(), 0);
    EXPECT_TRUE(trace.runs.empty());
}

TEST(FileUpdateJobRegistryQt, RequestsFromOtherThreadsAreAppliedOnTheRegistryThread)
{
    testsupport::qtApplication();
    Trace trace;
    // Ownership passes to the global slot. Set on this thread, whose event loop will apply the
    // requests made by the worker.
    FileUpdateJobRegistry::setInstance(std::make_unique<FileUpdateJobRegistryQt>());
    FileUpdateJobRegistry* registry = FileUpdateJobRegistry::instance();

    std::thread::id ranOn;
    auto* job = new RecordingJob(kIconJob, "icon", { "hut.png" }, &trace);
    job->onExecute = [&ranOn] { ranOn = std::this_thread::get_id(); };
    std::thread worker([&] {
        EXPECT_TRUE(registry->submitJob(job));
        registry->postFileUpdated("/cache/hut.png");
        // A masked kind is refused when the request is applied, and deleted.
        registry->postMaskJobTypes(kLabelJob);
        EXPECT_TRUE(registry->submitJob(new RecordingJob(kLabelJob, "label", { "hut.png" }, &trace)));
        registry->postRemoveJob(nullptr);
    });
    // Joining makes sure that all requests are queued, and lets this thread read the trace without
    // a race.
    worker.join();
    EXPECT_TRUE(trace.runs.empty()); // nothing happens before the events are handled
    QCoreApplication::processEvents();

    EXPECT_EQ(trace.runs, (std::vector<std::string> { "icon:hut.png" }));
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    // The one deletion is the label job: submitting it succeeded, but its kind was masked by the
    // time the request was applied.
    EXPECT_EQ(trace.deletions, 1);
    EXPECT_EQ(registry->maskedJobTypes(), kLabelJob);

    // Replacing the registry deletes its jobs, and pending requests with
    // theirs: a request of this thread at once, one that a worker handed
    // over once the loop comes round.
    registry->submitJob(new RecordingJob(kIconJob, "pending", { "x" }, &trace));
    std::thread([registry, &trace] {
        registry->submitJob(new RecordingJob(kIconJob, "underway", { "y" }, &trace));
    }).join();
    // The count goes from 1 to 3 here, for the icon job held by the registry and the pending one.
    // The job from the worker follows in the next round and makes 4; neither of the two late jobs
    // has run.
    FileUpdateJobRegistry::setInstance(nullptr);
    EXPECT_EQ(trace.deletions, 3);
    QCoreApplication::processEvents();
    EXPECT_EQ(trace.deletions, 4);
    EXPECT_TRUE(trace.runs == (std::vector<std::string> { "icon:hut.png" }));
    // The base registry is back in place and refuses submissions.
    EXPECT_FALSE(FileUpdateJobRegistry::instance()->submitJob(nullptr));
}

TEST(FileUpdateJobRegistryQt, ARemovedJobIsDeletedAndRunsNoMore)
{
    testsupport::qtApplication();
    Trace trace;
    FileUpdateJobRegistry::setInstance(std::make_unique<FileUpdateJobRegistryQt>());
    FileUpdateJobRegistry* registry = FileUpdateJobRegistry::instance();
    auto* gone = new RecordingJob(kIconJob, "gone", { "hut.png" }, &trace);
    auto* kept = new RecordingJob(kIconJob, "kept", { "hut.png", "lift.png" }, &trace);
    // Added and removed in one go: the removal comes after the addition.
    registry->submitJob(gone);
    registry->submitJob(kept);
    // Requests are applied in the order they were made, so the job is already filed when its
    // removal comes.
    registry->postRemoveJob(gone);
    QCoreApplication::processEvents();
    EXPECT_EQ(trace.deletions, 1);
    registry->postFileUpdated("hut.png");
    QCoreApplication::processEvents();
    EXPECT_EQ(trace.runs, (std::vector<std::string> { "kept:hut.png" }));
    // Removed under every name it was filed under; a pointer it does not hold is ignored.
    Trace other;
    // Kept on the stack: removeJob compares pointers and neither deletes nor accepts one it does
    // not hold.
    RecordingJob stranger(kIconJob, "stranger", { "x" }, &other);
    EXPECT_FALSE(registry->removeJob(&stranger));
    EXPECT_TRUE(registry->removeJob(kept));
    EXPECT_TRUE(registry->jobs().empty());
    EXPECT_EQ(trace.deletions, 2);
    FileUpdateJobRegistry::setInstance(nullptr);
}

// Uses up the type bits for the whole process. The other tests work with the two constants taken
// at start-up, so they do not depend on when this one runs.
TEST(FileUpdateJobRegistry, JobTypeBitsRunOutAfterThirtyTwo)
{
    // kIconJob and kLabelJob took the first two bits.
    int last = 0;
    // Thirty calls take bits 2 to 31. The last is the sign bit of an int, hence the unsigned
    // comparison; after that each call gives 0 instead of starting over.
    for (int i = 2; i < 32; ++i)
        last = FileUpdateJobRegistry::nextJobType();
    EXPECT_EQ(static_cast<unsigned>(last), 0x80000000u);
    EXPECT_EQ(FileUpdateJobRegistry::nextJobType(), 0);
    EXPECT_EQ(FileUpdateJobRegistry::nextJobType(), 0);
}

} // namespace
