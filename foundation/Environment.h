#pragma once
// Where things are: the user's home, the per-user and temporary data folders,
// folders configured relative to BASE_DIR, the program's own folder and
// version, machine-wide settings, and small helpers on path text.
//
// Paths are plain text (UTF-8). Joins insert "/" between two parts unless the
// first is empty or already ends in a separator, or the second starts with
// one; backslashes in an appended part become "/", so relative names written
// in a configuration made on Windows resolve as well.
//
// Settings read here (through ConfigLookup, defaults in brackets): BASE_DIR
// ["."], REGISTRY_APPNAME ["VoskletVis"], NETWORK/DISKCACHE_PATH
// ["netcache"], NETWORK/DATASET_PERSISTENTS ["persistent"].

#include <cstdint>
#include <map>
#include <string>

// Platform and environment ---------------------------------------------------

// "Linux".
std::string getPlatformName();
// The distribution's version as the toolkit reports it, or "unknown_version".
std::string getOSVersionName();
// $HOME when set, else the home folder of the user's account entry, else "".
std::string getHomeDirectory();
// Creates and deletes the marker file ".velmarok" in the home directory.
// Throws std::filesystem::filesystem_error when the marker cannot be deleted.
bool isHomeDirectoryWritable();

void setApplicationDirectory(const std::string& directory);
std::string applicationDirectory();

// The version of a program file as "major.minor.build.revision". The empty
// path (or the path of the running program) gives the program's own version
// from the build; other files carry no version here and give "0.0.0.0".
std::string getFileVersion(const std::string& filePath = std::string());

// Machine-wide settings ----------------------------------------------------
//
// The system-scope settings store of the toolkit (on Linux an INI file below
// the system configuration folders, normally /etc/xdg/velmarok/machine.ini)
// stands in for the machine's registry. A sub-key is a group path; "\" and
// "/" both separate its parts.

// The value's text, or "" when the key or the value does not exist.
std::string readRegistryString(const std::string& subKey, const std::string& valueName);
// Every value directly below the sub-key, name -> text; empty when none.
std::map<std::string, std::string> enumerateRegistryValues(const std::string& subKey);

// Per-user and temporary data -----------------------------------------------

// The per-user data directory: the user's data folder (XDG data home, created
// when missing) joined with the sub-folder, or with REGISTRY_APPNAME when the
// sub-folder is empty; absolute. When the data folder is unknown the result
// lies below the initial working directory.
std::string getAppDataDirectory(const std::string& subFolder = std::string());
// The toolkit's temporary folder joined with REGISTRY_APPNAME, absolute.
std::string getTempAppDataDirectory();

// The toolkit's home folder joined with REGISTRY_APPNAME, absolute; the
// folder is not created.
std::string getHomeDataDirectory();
// The per-user data directory joined with the relative path; the folder is
// created with its parents. Throws std::filesystem::filesystem_error when a
// part of the path exists as a file.
std::string getUserDataSubdirectory(const std::string& relativePath);
std::string getCrashReportDirectory();
std::string getOutputLogPath();
std::string getErrorLogPath();

// Folders relative to BASE_DIR ----------------------------------------------

std::string getBaseDirectory();
// The path unchanged when absolute, otherwise below getBaseDirectory().
std::string getBaseRelativePath(const std::string& path);
std::string getDiskCacheDirectory();
std::string getPersistentDatasetDirectory();

// Path text ------------------------------------------------------------------

// The process's working directory when first asked; never changes afterwards.
std::string initialWorkingDirectory();

std::string joinPath(const std::string& base, const std::string& relative);
std::string joinPathCStr(const std::string& base, const char* relative);
// The path unchanged when empty or absolute, otherwise base joined with it.
std::string completePath(const std::string& path, const std::string& base);
// completePath against the initial working directory.
std::string absolutePath(const std::string& path);
// The path with the platform's separator ("/") everywhere.
std::string nativePathString(const std::string& path);
// Last element; its part before the last "."; its part from the last "." on.
std::string pathFileName(const std::string& path);
std::string pathStem(const std::string& path);
std::string pathExtension(const std::string& path);
// Every "/" and "\" turned into "/", one "/" appended when asked and missing.
std::string toNativeSeparators(const std::string& path, bool appendSeparator = false);
// The text up to the last "/" or "\" followed by "/"; "" without separator.
std::string splitDirectory(const std::string& path);
// The text after the last "/" or "\" (all of it without separator).
std::string fileNameOf(const std::string& path);
// fileNameOf the path without its last ".xxx".
std::string removeExtension(const std::string& path);
// The file name's text after its last "." (or from it, withDot); with no "."
// at all "" (or "." withDot).
std::string fileExtension(const std::string& path, bool withDot = false);
// Whether the file exists and has exactly the given size.
bool fileHasSize(const std::string& path, std::uint64_t expectedSize);

void sleepSeconds(unsigned seconds);
void sleepMicroseconds(unsigned microseconds);
