#pragma once
// Included by one source of a test program whose views need the program's
// parts installed (the analyses, the user's objects, GPX, the network
// client), as the program installs them at start.
#include "terrain/shell/ProgramParts.h"

#include <gtest/gtest.h>

class ProgramPartsEnvironment : public ::testing::Environment {
public:
    void SetUp() override { installProgramParts(); }
};

inline const ::testing::Environment* const programPartsEnvironment
    = ::testing::AddGlobalTestEnvironment(new ProgramPartsEnvironment);
