// A rate-limited download against the configured rate: the time a
// downloader built with a rate takes for an answer of two seconds' worth of
// bytes at that rate, from a server on 127.0.0.1, against the baseline of
// exactly those two seconds. A ratio of 1 means the configured rate was
// achieved; below 1 the limit let more through, above 1 it held back more.
// The downloader has run once before the measurement, so that the first
// run's full second of budget is not counted.
#include "RatioReporter.h"

#include "net/HttpDownloader.h"
#include "tests/net/HttpTestServer.h"

#include <QElapsedTimer>

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

httptest::Server& server()
{
    static httptest::Server* s = new httptest::Server;
    return *s;
}

struct Done {
    bool finished = false;
    bool success = false;
    void done(bool ok, std::string, std::string)
    {
        finished = true;
        success = ok;
    }
};

bool fetch(HttpDownloaderQt& downloader, Done& done, const QByteArray& path)
{
    done.finished = false;
    downloader.download(server().url(path).toStdString(), "");
    return httptest::waitFor([&] { return done.finished; }, 120000) && done.success;
}

void BM_Download_RateLimited(benchmark::State& state)
{
    const qint64 rate = state.range(0);
    const QByteArray path = "/body" + QByteArray::number(rate);
    httptest::Answer answer;
    answer.body = QByteArray(int(2 * rate), 'b');
    server().serve(path, answer);
    HttpDownloaderQt downloader(static_cast<unsigned>(rate));
    Done done;
    downloader.finishedSignal.connect(&done, &Done::done);
    if (!fetch(downloader, done, path)) {
        state.SkipWithError("the warm-up download failed");
        return;
    }
    for (auto _ : state) {
        if (!fetch(downloader, done, path)) {
            state.SkipWithError("the download failed");
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * 2 * rate);
}

void BM_Download_Baseline(benchmark::State& state)
{
    httptest::application();
    for (auto _ : state)
        httptest::spin(2000);
    state.SetBytesProcessed(state.iterations() * 2 * state.range(0));
}

} // namespace

BENCHMARK(BM_Download_Baseline)->Arg(64 << 10)->Arg(1 << 20)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Download_RateLimited)->Arg(64 << 10)->Arg(1 << 20)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
    httptest::application();
    benchmark::Initialize(&argc, argv);
    bench::RatioReporter reporter(bench::RatioReporter::Clock::Real, bench::RatioReporter::replacingTag("RateLimited"));
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
