/*
 * Makes a uniquely named directory on construction and deletes its whole tree on destruction, so
 * the object must outlive the use of paths taken from it. The static helpers copy whole files to
 * and from byte vectors and need no instance.
 */
#pragma once
// A fresh directory below /tmp for one test, removed with everything in it.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

class TempDir {
public:
    TempDir()
    {
        char name[] = "/tmp/velmarok-test-XXXXXX";
        if (char* made = mkdtemp(name))
            m_path = made;
    }
    ~TempDir()
    {
        // Taking the error_code overload keeps remove_all from throwing, since an exception
        // leaving a destructor would end the test program.
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    // A copy's destructor would delete the directory while the original still used it.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return m_path; }
    std::string file(const std::string& name) const { return m_path + "/" + name; }

    static std::vector<unsigned char> read(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    static void write(const std::string& path, const std::vector<unsigned char>& bytes)
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }

private:
    std::string m_path;
};
