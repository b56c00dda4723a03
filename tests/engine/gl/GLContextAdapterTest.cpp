/*
 * Checks who owns the process-wide GL context adapter and the entries kept per context. Fakes that
 * count their own destruction are handed to the slot with new, and the test reads the counters
 * after each change. Releasing the adapter must also delete the entries and empty their map.
 */
#include "engine/gl/GLContextAdapter.h"

#include <gtest/gtest.h>

namespace {

class CountingAdapter : public GLContextAdapter {
public:
    explicit CountingAdapter(int& deleted)
        : m_deleted(deleted)
    {
    }
    ~CountingAdapter() override { ++m_deleted; }
    void makeCurrent(QGLContext* context) override { m_current = context; }
    QGLContext* currentContext() override { return m_current; }

private:
    int& m_deleted;
    QGLContext* m_current = nullptr;
};

class CountingEntry : public GLContextEntry {
public:
    explicit CountingEntry(int& deleted)
        : m_deleted(deleted)
    {
    }
    ~CountingEntry() override { ++m_deleted; }

private:
    int& m_deleted;
};

TEST(GLContextAdapter, SlotKeepsTheSameAdapterAndReplacesADifferentOne)
{
    int deleted = 0;
    auto* first = new CountingAdapter(deleted);
    setGLContextAdapter(first);
    // Setting the same pointer twice must not delete it, or the slot would be left holding a dead
    // adapter.
    setGLContextAdapter(first);
    EXPECT_EQ(deleted, 0);
    EXPECT_EQ(glContextAdapter(), first);

    auto* second = new CountingAdapter(deleted);
    setGLContextAdapter(second);
    EXPECT_EQ(deleted, 1);
    EXPECT_EQ(glContextAdapter(), second);

    int entriesDeleted = 0;
    // An address serving as a map key; no QGLContext lives there, so it must not be dereferenced.
    auto* context = reinterpret_cast<const QGLContext*>(&entriesDeleted);
    glContextEntries()[context] = new CountingEntry(entriesDeleted);
    releaseGLContextAdapter();
    EXPECT_EQ(entriesDeleted, 1);
    EXPECT_EQ(deleted, 2);
    EXPECT_EQ(glContextAdapter(), nullptr);
    EXPECT_TRUE(glContextEntries().empty());
}

} // namespace
