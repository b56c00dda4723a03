#pragma once
// Console reporter that, after the usual table, prints the ratio of each
// measured benchmark to its baseline from the same run:
//   ratio BM_Decode_Codec/256 / BM_Decode_Baseline/256 = 1.020
// A benchmark may be compared with more than one baseline (also()), a
// line for each. Benchmarks whose baseline did not run are left out. With repetitions
// (--benchmark_repetitions=N, best with --benchmark_enable_random_interleaving)
// the ratio is that of the medians.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace bench {

class RatioReporter : public benchmark::ConsoleReporter {
public:
    enum class Clock { Real, Cpu };
    // Maps a benchmark's name to its baseline's name, or "" when it has none.
    using BaselineOf = std::function<std::string(const std::string&)>;

    RatioReporter(Clock clock, BaselineOf baselineOf)
        : m_clock(clock)
        , m_baselineOf(std::move(baselineOf))
    {
    }

    // Compares each benchmark with a further baseline as well.
    RatioReporter& also(BaselineOf baselineOf)
    {
        m_more.push_back(std::move(baselineOf));
        return *this;
    }

    // "X_<tag>Y" is compared with "X_<baseline>Y".
    static BaselineOf replacingTag(const std::string& tag, const std::string& baseline = "Baseline")
    {
        return [tag, baseline](const std::string& name) {
            const std::string marker = "_" + tag;
            const std::size_t at = name.find(marker);
            if (at == std::string::npos)
                return std::string();
            return name.substr(0, at) + "_" + baseline + name.substr(at + marker.size());
        };
    }
    // Every other benchmark is compared with the one named.
    static BaselineOf fixedBaseline(const std::string& baseline)
    {
        return [baseline](const std::string& name) { return name == baseline ? std::string() : baseline; };
    }

    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const double time = m_clock == Clock::Cpu ? run.GetAdjustedCPUTime() : run.GetAdjustedRealTime();
            if (run.run_type == Run::RT_Iteration && run.iterations > 0) {
                if (!m_medians.count(run.run_name.str()))
                    m_times[run.run_name.str()] = time;
            } else if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                // With repetitions, the median of them stands for the benchmark.
                m_times[run.run_name.str()] = time;
                m_medians.insert(run.run_name.str());
            }
        }
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        for (const auto& [name, time] : m_times) {
            const auto print = [&, name = name, time = time](const BaselineOf& baselineOf) {
                const std::string baseline = baselineOf(name);
                if (baseline.empty())
                    return;
                const auto it = m_times.find(baseline);
                if (it != m_times.end() && it->second > 0)
                    std::printf("ratio %s / %s = %.3f\n", name.c_str(), baseline.c_str(), time / it->second);
            };
            print(m_baselineOf);
            for (const BaselineOf& more : m_more)
                print(more);
        }
    }

private:
    Clock m_clock;
    BaselineOf m_baselineOf;
    std::vector<BaselineOf> m_more;
    std::map<std::string, double> m_times;
    std::set<std::string> m_medians;
};

// Runs the benchmarks named on the command line with the given reporter.
inline int runWithRatios(int argc, char** argv, RatioReporter reporter)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

} // namespace bench
