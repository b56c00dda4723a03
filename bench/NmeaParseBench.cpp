// The sentence dispatcher over a long NMEA stream written by gpsbabel (RMC,
// GGA and GSA for each fix of a 2000-point track), fed in the reader's
// chunks of 255 bytes into a token store, against a bare split of the same
// bytes into lines at "\r\n" and fields at "," and "*", in the same run.
// The ratio is what naming the fields, converting the coordinates, checking
// the checksums and keeping the tokens cost over cutting the text.
#include "RatioReporter.h"

#include "terrain/live/rtgps/GPSDataParser.h"
#include "terrain/live/rtgps/GPSTokenStore.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

// The stream, made once: the track as GPX, turned into NMEA by gpsbabel,
// each line ended by CR LF as a receiver sends it.
const std::string& stream()
{
    static const std::string text = [] {
        char dir[] = "/tmp/nmea-bench-XXXXXX";
        if (!::mkdtemp(dir))
            return std::string();
        const std::string gpx = std::string(dir) + "/track.gpx", nmea = std::string(dir) + "/track.nmea";
        {
            std::ofstream out(gpx);
            out << "<?xml version=\"1.0\"?>\n<gpx version=\"1.1\" creator=\"bench\" "
                   "xmlns=\"http://www.topografix.com/GPX/1/1\"><trk><trkseg>\n";
            char line[256];
            for (int i = 0; i < 2000; ++i) {
                std::snprintf(line, sizeof line,
                    "<trkpt lat=\"%.7f\" lon=\"%.7f\"><ele>%.1f</ele><time>2011-11-15T%02d:%02d:%02dZ</time>"
                    "<fix>3d</fix><sat>8</sat></trkpt>\n",
                    46.5 + i * 0.0001, 11.3 + i * 0.00013, 1500.0 + i % 300, 10 + i / 3600, i / 60 % 60, i % 60);
                out << line;
            }
            out << "</trkseg></trk></gpx>\n";
        }
        const std::string command = "gpsbabel -i gpx -f " + gpx + " -o nmea -F " + nmea;
        std::string crlf;
        if (std::system(command.c_str()) == 0) {
            std::ifstream in(nmea, std::ios::binary);
            std::string line;
            while (std::getline(in, line)) {
                if (!line.empty() && line.back() == '\r')
                    line.pop_back();
                crlf += line + "\r\n";
            }
        }
        std::remove(gpx.c_str());
        std::remove(nmea.c_str());
        ::rmdir(dir);
        return crlf;
    }();
    return text;
}

void BM_Nmea_Baseline(benchmark::State& state)
{
    const std::string& text = stream();
    if (text.empty()) {
        state.SkipWithError("gpsbabel made no stream");
        return;
    }
    std::vector<std::string> fields;
    std::size_t count = 0;
    for (auto _ : state) {
        std::size_t start = 0;
        for (std::size_t end = text.find("\r\n"); end != std::string::npos; end = text.find("\r\n", start)) {
            fields.clear();
            std::size_t from = start;
            for (std::size_t i = start; i <= end; ++i) {
                if (i == end || text[i] == ',' || text[i] == '*') {
                    fields.emplace_back(text, from, i - from);
                    from = i + 1;
                }
            }
            count += fields.size();
            start = end + 2;
        }
        benchmark::DoNotOptimize(count);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size()));
}
BENCHMARK(BM_Nmea_Baseline)->Unit(benchmark::kMillisecond);

void BM_Nmea_Dispatcher(benchmark::State& state)
{
    const std::string& text = stream();
    if (text.empty()) {
        state.SkipWithError("gpsbabel made no stream");
        return;
    }
    for (auto _ : state) {
        rtgps::GPSTokenStore store;
        rtgps::GPSDataParser parser(&store);
        for (std::size_t at = 0; at < text.size(); at += 255)
            parser.parse(text.substr(at, 255));
        benchmark::DoNotOptimize(store.size());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size()));
}
BENCHMARK(BM_Nmea_Dispatcher)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return bench::runWithRatios(argc, argv,
        bench::RatioReporter(bench::RatioReporter::Clock::Cpu, bench::RatioReporter::replacingTag("Dispatcher")));
}
