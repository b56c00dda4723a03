#pragma once
// A file name read from a file (a zone list, a mesh list) that names a file
// below the folder of that file, checked before it is joined to the folder:
// it may not be absolute nor step out with "..". Either separator counts,
// for names written on Windows.
//
//   std::string relative;
//   if (relativeNameInside(name, relative))
//       open(folder + "/" + relative);
//
// No state; any thread.

#include <string>

// The name with "/" between its parts, "." parts and doubled separators
// dropped; false (relative empty or partial) for a name that is empty,
// absolute (a leading separator or a drive letter) or has a ".." part, or
// that names the folder itself.
bool relativeNameInside(const std::string& name, std::string& relative);
