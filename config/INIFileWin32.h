#pragma once
// The store the application installs as the process-wide one: whole files
// are read through the operating system's file calls, and every failure is
// logged with the system's error text.

#include "config/INIFile.h"

class INIFileWin32 : public INIFile {
public:
    INIFileWin32() = default;
    INIFileWin32(const INIFileWin32&) = default;
    INIFileWin32& operator=(const INIFileWin32&) = default;
    ~INIFileWin32() override;

    // Logs "Cannot read file: ", "Cannot determine size of file: " or
    // "Cannot read data from file: " with the path, then the failed call.
    std::optional<std::string> readWholeFile(const std::string& path) override;

    // Writes the error line "<callName> failed with error <code>: <text>",
    // the text being the system's message for the error code.
    static void reportLastError(const std::string& callName, int code);
    // The same for the calling thread's last error (errno).
    static void reportLastError(const std::string& callName);
};
