#pragma once
// Runs PROJ's command-line tools (cs2cs, cct) on a batch of points so that
// the geodesy tests compare with an independent implementation, not with
// numbers of their own. Each input row is one line of numbers; each output
// row holds the numbers the tool printed for it.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace testsupport {

using Rows = std::vector<std::vector<double>>;

// Runs "command < input" and parses every output line into numbers; a line
// with a field that is not a number (PROJ's "*" for a failed point) gives an
// empty row. ADD_FAILURE when the tool cannot be run.
inline Rows runProjTool(const std::string& command, const Rows& input)
{
    char path[] = "/tmp/velmarok-proj-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) {
        ADD_FAILURE() << "cannot create a temporary file";
        return {};
    }
    close(fd);
    {
        std::ofstream out(path);
        out.precision(17);
        for (const std::vector<double>& row : input) {
            for (std::size_t i = 0; i < row.size(); ++i)
                out << (i ? " " : "") << row[i];
            out << '\n';
        }
    }
    const std::string full = command + " < " + path + " 2>/dev/null";
    Rows rows;
    FILE* pipe = popen(full.c_str(), "r");
    if (!pipe) {
        ADD_FAILURE() << "cannot run " << command;
        unlink(path);
        return {};
    }
    char line[4096];
    while (std::fgets(line, sizeof(line), pipe)) {
        std::istringstream in(line);
        std::vector<double> row;
        std::string field;
        bool ok = true;
        while (in >> field) {
            try {
                std::size_t used = 0;
                row.push_back(std::stod(field, &used));
                ok = ok && used == field.size();
            } catch (...) {
                ok = false;
            }
        }
        rows.push_back(ok ? row : std::vector<double>());
    }
    const int status = pclose(pipe);
    unlink(path);
    EXPECT_EQ(status, 0) << command << " failed (is proj-bin installed? scripts/install-deps installs it)";
    EXPECT_EQ(rows.size(), input.size()) << command;
    return rows;
}

// cs2cs between two PROJ CRS definitions; geographic values longitude first.
inline Rows cs2cs(const std::string& from, const std::string& to, const Rows& input)
{
    return runProjTool("cs2cs -f %.12f " + from + " +to " + to, input);
}

// cct with a PROJ operation; angular input and output in degrees.
inline Rows cct(const std::string& operation, const Rows& input, bool inverse = false)
{
    return runProjTool(std::string("cct -d 12 ") + (inverse ? "-I " : "") + operation, input);
}

} // namespace testsupport

namespace testsupport {

// The distance on the ground within which the 15 km UTM inverse table
// agrees with PROJ, by latitude (see UTMTest).
inline double utmTableTolerance(double latitude)
{
    const double l = latitude < 0 ? -latitude : latitude;
    return l <= 50.0 ? 0.03 : l <= 60.0 ? 0.05 : l <= 70.0 ? 0.12 : 1.5;
}

} // namespace testsupport
