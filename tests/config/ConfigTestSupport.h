#pragma once
// Helpers of the config tests: a scratch folder and captured log streams.

#include "foundation/Log.h"

#include <QTemporaryDir>

#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace configtest {

// A fresh folder for the files one test writes; removed afterwards.
class ScratchDir {
public:
    std::string path(const std::string& name) const { return m_dir.path().toStdString() + "/" + name; }
    std::string root() const { return m_dir.path().toStdString(); }

    std::string write(const std::string& name, const std::string& text) const
    {
        std::string p = path(name);
        std::ofstream out(p, std::ios::binary | std::ios::trunc);
        out << text;
        return p;
    }

    static std::string read(const std::string& p)
    {
        std::ifstream in(p, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

private:
    QTemporaryDir m_dir;
};

// Captures std::cout and std::cerr for the life of the object, with both log
// thresholds at the given level; restores everything afterwards.
class CapturedLog {
public:
    explicit CapturedLog(unsigned level = 100)
        : m_oldOut(std::cout.rdbuf(m_out.rdbuf())), m_oldErr(std::cerr.rdbuf(m_err.rdbuf())),
          m_oldErrorLevel(logging::errorLevel()), m_oldWarningLevel(logging::warningLevel())
    {
        logging::setLevels(level);
    }
    ~CapturedLog()
    {
        std::cout.rdbuf(m_oldOut);
        std::cerr.rdbuf(m_oldErr);
        logging::setErrorLevel(m_oldErrorLevel);
        logging::setWarningLevel(m_oldWarningLevel);
    }
    CapturedLog(const CapturedLog&) = delete;
    CapturedLog& operator=(const CapturedLog&) = delete;

    std::string err() const { return m_err.str(); }
    std::string out() const { return m_out.str(); }

private:
    std::ostringstream m_out, m_err;
    std::streambuf* m_oldOut;
    std::streambuf* m_oldErr;
    unsigned m_oldErrorLevel, m_oldWarningLevel;
};

} // namespace configtest
