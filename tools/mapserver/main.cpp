// mapserver [--port N] [switches] DATASET: the project's own map server on
// 127.0.0.1. Prints the port it listens on and serves until SIGTERM (or
// SIGINT). Switches for tests: --silent, --http10, --no-keep-alive,
// --status CODE (answer every request with that HTTP status), --hold (hold
// answers until SIGUSR1; SIGUSR2 holds them again and logs "MapServer:
// holding answers"), --log-requests (a line for every request), --note
// TEXT (the handshake is answered with a note of that text, flags 0).
// --persistents FOLDER publishes the files below FOLDER (and the dataset's
// box file) as persistent files, --toc FILE serves that shape table of
// contents. A LOD-mesh dataset beside DATASET (see
// MapServer::findLODMeshDataset) is served in the same collection;
// --lodmeshes NAME names another one, --no-lodmeshes serves none. The
// client's closing messages are logged. --max-connections N bounds the
// connections open at once (default 64, two threads each), --idle-timeout
// SECONDS closes a connection that sent no request for that long (default
// 30).

#include "config/IniCipherTable.h"
#include "foundation/Log.h"
#include "tools/mapserver/MapServer.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include <pthread.h>

namespace {

int usage()
{
    std::fprintf(stderr,
        "usage: mapserver [--port N] [--silent] [--http10] [--no-keep-alive] [--status CODE] [--hold] "
        "[--log-requests] [--note TEXT] [--persistents FOLDER] [--toc FILE] [--lodmeshes NAME | "
        "--no-lodmeshes] [--max-connections N] [--idle-timeout SECONDS] DATASET\n");
    return 2;
}

bool number(const char* text, int low, int high, int& out)
{
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (!text[0] || *end || value < low || value > high)
        return false;
    out = int(value);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    int port = 0;
    MapServer::Options options;
    // A demo server runs for hours: its event log keeps the latest events.
    options.eventLogLimit = 4096;
    std::string dataset;
    std::string lodMeshes;
    bool findLodMeshes = true;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--port" && i + 1 < argc) {
            if (!number(argv[++i], 0, 65535, port))
                return usage();
        } else if (arg == "--max-connections" && i + 1 < argc) {
            if (!number(argv[++i], 1, 4096, options.maxConnections))
                return usage();
        } else if (arg == "--idle-timeout" && i + 1 < argc) {
            int seconds = 0;
            if (!number(argv[++i], 1, 86400, seconds))
                return usage();
            options.idleTimeout = float(seconds);
        } else if (arg == "--status" && i + 1 < argc) {
            if (!number(argv[++i], 100, 599, options.errorStatus))
                return usage();
        } else if (arg == "--note" && i + 1 < argc) {
            options.handshakeNote = true;
            options.noteText = argv[++i];
        } else if (arg == "--persistents" && i + 1 < argc) {
            options.persistentsFolder = argv[++i];
        } else if (arg == "--lodmeshes" && i + 1 < argc) {
            lodMeshes = argv[++i];
            findLodMeshes = false;
        } else if (arg == "--no-lodmeshes") {
            lodMeshes.clear();
            findLodMeshes = false;
        } else if (arg == "--toc" && i + 1 < argc) {
            options.tocFile = argv[++i];
        } else if (arg == "--silent") {
            options.silent = true;
        } else if (arg == "--http10") {
            options.http10 = true;
        } else if (arg == "--no-keep-alive") {
            options.keepAlive = false;
        } else if (arg == "--hold") {
            options.holdAnswers = true;
        } else if (arg == "--log-requests") {
            options.logRequests = true;
        } else if (!arg.empty() && arg[0] != '-' && dataset.empty()) {
            dataset = arg;
        } else {
            return usage();
        }
    }
    if (dataset.empty())
        return usage();
    std::error_code error;
    // A dataset is named without its suffix (DATASET.wb); other paths as
    // they stand.
    if (!std::filesystem::exists(dataset, error) && !std::filesystem::exists(dataset + ".wb", error)) {
        std::fprintf(stderr, "mapserver: no dataset at %s\n", dataset.c_str());
        return 1;
    }

    if (findLodMeshes)
        lodMeshes = MapServer::findLODMeshDataset(dataset);
    if (!lodMeshes.empty()) {
        if (!std::filesystem::exists(lodMeshes + ".wb", error)) {
            std::fprintf(stderr, "mapserver: no LOD-mesh dataset at %s\n", lodMeshes.c_str());
            return 1;
        }
        options.lodMeshDataset = lodMeshes;
        std::fprintf(stderr, "mapserver: serving the LOD meshes of %s\n", lodMeshes.c_str());
    }

    // The signals are taken by sigwait below: block them before any thread
    // starts, so that every thread inherits the mask.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGUSR1);
    sigaddset(&signals, SIGUSR2);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    installIniCiphers();
    MapServer server(dataset, options);
    if (!server.start(port)) {
        std::fprintf(stderr, "mapserver: cannot listen on 127.0.0.1:%d\n", port);
        return 1;
    }
    std::printf("%d\n", server.port());
    std::fflush(stdout);
    for (;;) {
        int received = 0;
        if (sigwait(&signals, &received) != 0)
            continue;
        if (received == SIGUSR1) {
            server.releaseAnswers();
            continue;
        }
        if (received == SIGUSR2) {
            server.holdAnswers();
            logging::message() << "MapServer: holding answers";
            continue;
        }
        break;
    }
    server.stop();
    return 0;
}
