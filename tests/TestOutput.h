#pragma once
// Where tests write their files: below the build folder (the folder ctest runs
// the test programs in), whatever folder a test program was started in, so
// that a program run by hand never leaves its files in the source tree.
//
//   const std::filesystem::path dir = testoutput::path("cell-meshes") / name;

#include <filesystem>
#include <string>

#ifndef VELMAROK_TEST_OUTPUT_DIR
#error "VELMAROK_TEST_OUTPUT_DIR names the build folder the tests write below"
#endif

namespace testoutput {

// The tests' folder below the build folder; made when missing.
inline std::filesystem::path folder()
{
    const std::filesystem::path dir(VELMAROK_TEST_OUTPUT_DIR);
    std::filesystem::create_directories(dir);
    return dir;
}

// NAME below that folder (not made).
inline std::filesystem::path path(const std::string& name) { return folder() / name; }

} // namespace testoutput
