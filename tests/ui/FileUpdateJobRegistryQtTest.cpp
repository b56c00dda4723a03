// The toolkit file-update registry as the program installs it: requests
// from any thread are carried out on the GUI thread, in posting order.

#include "UiTestSupport.h"

#include <QTest>

#include <atomic>
#include <thread>
#include <vector>

namespace {

struct Record {
    std::atomic<int> runs { 0 };
    std::atomic<int> deletions { 0 };
    std::thread::id ranOn;
};

class CountingJob : public FileUpdateJob {
public:
    CountingJob(int type, Record* record)
        : FileUpdateJob(type)
        , m_record(record)
    {
    }
    ~CountingJob() override { ++m_record->deletions; }
    void execute(const std::string&) override
    {
        m_record->ranOn = std::this_thread::get_id();
        ++m_record->runs;
    }
    std::set<std::string> fileNames() const override { return { "lifts.png" }; }

private:
    Record* m_record;
};

const int kJobType = FileUpdateJobRegistry::nextJobType();

// Runs the requests on a worker, then lets the GUI thread handle them.
template <typename Requests> void fromWorker(Requests requests)
{
    std::thread worker([&] { requests(FileUpdateJobRegistry::instance()); });
    worker.join();
    QCoreApplication::processEvents();
}

} // namespace

TEST(FileUpdateJobRegistryQt, UpdatesRunTheJobsAddedBeforeThemOnTheGuiThreadOnly)
{
    uitest::freshConfiguration();
    Record early;
    Record late;
    fromWorker([&](FileUpdateJobRegistry* registry) {
        EXPECT_TRUE(registry->submitJob(new CountingJob(kJobType, &early)));
        registry->postFileUpdated("/cache/img/lifts.png");
        EXPECT_TRUE(registry->submitJob(new CountingJob(kJobType, &late)));
    });
    EXPECT_EQ(early.runs, 1);
    EXPECT_EQ(early.ranOn, std::this_thread::get_id());
    EXPECT_EQ(late.runs, 0); // posted after the update
    fromWorker([](FileUpdateJobRegistry* registry) { registry->postFileUpdated("lifts.png"); });
    EXPECT_EQ(early.runs, 2);
    EXPECT_EQ(late.runs, 1);
    FileUpdateJobRegistry::setInstance(nullptr); // the jobs go while their records live
    EXPECT_EQ(early.deletions + late.deletions, 2);
}

TEST(FileUpdateJobRegistryQt, DisablingBeforeOrAfterAnAddDeletesTheJobOnce)
{
    uitest::freshConfiguration();
    Record before;
    fromWorker([&](FileUpdateJobRegistry* registry) {
        registry->postMaskJobTypes(kJobType);
        // Taken, then refused on the GUI thread and deleted there.
        EXPECT_TRUE(registry->submitJob(new CountingJob(kJobType, &before)));
    });
    EXPECT_EQ(before.deletions, 1);

    uitest::freshConfiguration();
    Record after;
    fromWorker([&](FileUpdateJobRegistry* registry) {
        EXPECT_TRUE(registry->submitJob(new CountingJob(kJobType, &after)));
        registry->postMaskJobTypes(kJobType);
        registry->postFileUpdated("lifts.png");
    });
    EXPECT_EQ(after.deletions, 1);
    EXPECT_EQ(after.runs, 0);
    uitest::freshConfiguration();
    EXPECT_EQ(after.deletions, 1); // not deleted again with the registry
}

TEST(FileUpdateJobRegistryQt, EventsOfOtherTypesAreIgnored)
{
    uitest::freshConfiguration();
    Record record;
    auto* registry = dynamic_cast<FileUpdateJobRegistryQt*>(FileUpdateJobRegistry::instance());
    ASSERT_NE(registry, nullptr);
    registry->submitJob(new CountingJob(kJobType, &record));
    QCoreApplication::processEvents();
    QEvent other(QEvent::User);
    QCoreApplication::sendEvent(registry, &other);
    EXPECT_EQ(record.runs, 0);
    EXPECT_EQ(registry->jobs().size(), 1u);
    FileUpdateJobRegistry::setInstance(nullptr);
}
