#pragma once
// Timing of sections that run once per quadtree node, thousands of times a
// frame. Reading the clock and taking the counters' lock on every entry
// would cost more than most of those sections themselves, so a
// SampledTiming reads the clock on every kEvery-th entry only, counts the
// other entries at the mean length of the sampled ones, and hands the
// estimate to its timing counter once per pass (flush), as one section
// that ends when the pass is flushed.
//
//   SampledTiming m_leafTiming { perf::getTimingCounter("Traversal/visitLeaf", ...) };
//   { SampledTiming::Scope scope(m_leafTiming); ... }   // per node
//   m_leafTiming.flush();                               // once per pass
//
// One thread at a time (the passes run on the GUI thread).

#include "foundation/PerformanceCounter.h"

class SampledTiming {
public:
    static constexpr unsigned kEvery = 256;

    explicit SampledTiming(perf::TimingPerformanceCounter* counter = nullptr)
        : m_counter(counter)
    {
    }

    // The entry's start time when this entry is sampled, else -1.
    double enter() { return m_entries++ % kEvery == 0 ? clock() : -1.0; }
    void leave(double start)
    {
        if (start < 0.0)
            return;
        m_sampled += clock() - start;
        ++m_samples;
    }
    // Hands the estimate of the entries since the last flush to the counter.
    void flush()
    {
        if (m_counter && m_entries > 0) {
            const double estimate = m_samples > 0 ? m_sampled * double(m_entries) / double(m_samples) : 0.0;
            const double end = clock();
            m_counter->beginSection(end - estimate);
            m_counter->endSection(end - estimate, end);
        }
        m_entries = 0;
        m_samples = 0;
        m_sampled = 0.0;
    }
    unsigned entries() const { return m_entries; }

    static double clock() { return perf::TimingPerformanceCounter::timer().now(); }

    class Scope {
    public:
        explicit Scope(SampledTiming& timing)
            : m_timing(timing)
            , m_start(timing.enter())
        {
        }
        ~Scope() { m_timing.leave(m_start); }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        SampledTiming& m_timing;
        double m_start;
    };

private:
    perf::TimingPerformanceCounter* m_counter;
    unsigned m_entries = 0;
    unsigned m_samples = 0;
    double m_sampled = 0.0;
};
