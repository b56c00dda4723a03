#pragma once
// Finds the installed font file for a font name through fontconfig.
//
//   std::string file; int index = 0;
//   if (findFontFace("Arial-Black", &file, &index)) ...  // a bold sans face
//
// The name is tried as a family ("Liberation Serif", "Arial-Black" as
// "Arial Black"), then, when it holds a hyphen, as a PostScript name:
// family before the last hyphen, style after it ("Arial" in "Black"). A face
// counts as found when its family is the one asked for, or when fontconfig
// knows the family well enough to pick another face for it than for a
// family it has never heard of ("Arial" → "Liberation Sans"); a name that
// only gets fontconfig's general default is not found.

#include <string>

bool findFontFace(const std::string& name, std::string* file, int* faceIndex);
