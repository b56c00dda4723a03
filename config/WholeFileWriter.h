#pragma once
// Replaces a file's contents as a whole: the new bytes go into a temporary
// file beside it, which is then renamed over the old one. A failure at any
// point (a folder that is read-only or gone, a full disk) leaves the old file
// as it was and no temporary file behind.
//
//   std::string error;
//   if (!replaceFileContents("/scenes/alps.tq3d", text, &error))
//       show(error);   // "/scenes/alps.tq3d: Permission denied"
//
// A new file gets the permissions a plain create would give it; an existing
// one keeps its own. A symbolic link is followed: its target is replaced.

#include <string>

// True when the file holds exactly bytes; otherwise false with the path and
// the system's reason in error (when given).
bool replaceFileContents(const std::string& path, const std::string& bytes, std::string* error = nullptr);
