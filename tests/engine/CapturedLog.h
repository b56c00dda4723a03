#pragma once
// The engine tests' log catcher: warnings of level 10 and errors.

#include "tests/CapturedLog.h"

namespace enginetest {

class CapturedLog : public testsupport::CapturedLog {
public:
    explicit CapturedLog(unsigned level = 10)
        : testsupport::CapturedLog(level)
    {
    }
};

} // namespace enginetest
