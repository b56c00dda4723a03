#pragma once
// Catches what the engine writes on the standard error stream (log lines,
// GL messages) for the life of the object, with warnings of level 10 and
// errors written; take() hands the lines over. Restores the levels after.

#include "foundation/Log.h"

#include <gtest/gtest.h>

#include <string>

namespace enginetest {

class CapturedLog {
public:
    CapturedLog()
    {
        logging::setLevels(10);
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

} // namespace enginetest
