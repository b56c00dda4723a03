#pragma once
// Catches what the program writes on the standard error stream (log lines,
// GL messages) for the life of the object, with warnings up to the given
// level and errors written; take() hands the lines over. Restores the levels
// after.

#include "foundation/Log.h"

#include <gtest/gtest.h>

#include <string>

namespace testsupport {

class CapturedLog {
public:
    explicit CapturedLog(unsigned level)
    {
        logging::setLevels(level);
        testing::internal::CaptureStderr();
    }
    ~CapturedLog()
    {
        if (m_capturing)
            testing::internal::GetCapturedStderr();
        logging::setLevels(0);
    }
    CapturedLog(const CapturedLog&) = delete;
    CapturedLog& operator=(const CapturedLog&) = delete;

    std::string take()
    {
        m_capturing = false;
        return testing::internal::GetCapturedStderr();
    }

private:
    bool m_capturing = true;
};

} // namespace testsupport
