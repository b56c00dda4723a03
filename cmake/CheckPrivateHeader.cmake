# Checks that a header is included only by the files allowed to see it.
#   cmake -DROOT=terrain -DPREFIX=terrain/ -DHEADER=terrain/widget/TerrainEngineWidget.h
#         "-DALLOWED=widget/;ui/MainWidget" -P cmake/CheckPrivateHeader.cmake
# ROOT      the folder searched (its .h and .cpp files, recursively)
# PREFIX    how the files' paths are named in the report
# HEADER    the include path of the header, as the includes spell it
# ALLOWED   path beginnings (relative to ROOT) of the files that may include it
# FOLDERS   optional: only these folders of ROOT are searched (the source
#           tree's modules, without its build folders)
# Fails, naming each file, when another file includes the header.
if(NOT ROOT OR NOT HEADER)
  message(FATAL_ERROR "CheckPrivateHeader: ROOT and HEADER are needed")
endif()
string(REPLACE "." "\\." pattern "${HEADER}")
set(faults "")
if(FOLDERS)
  set(globs "")
  foreach(folder ${FOLDERS})
    list(APPEND globs ${ROOT}/${folder}/*.h ${ROOT}/${folder}/*.cpp)
  endforeach()
  file(GLOB_RECURSE files RELATIVE ${ROOT} ${globs})
else()
  file(GLOB_RECURSE files RELATIVE ${ROOT} ${ROOT}/*.h ${ROOT}/*.cpp)
endif()
foreach(file ${files})
  file(STRINGS ${ROOT}/${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]${pattern}[\">]")
  if(NOT includes)
    continue()
  endif()
  set(allowed FALSE)
  foreach(start ${ALLOWED})
    string(FIND "${file}" "${start}" at)
    if(at EQUAL 0)
      set(allowed TRUE)
    endif()
  endforeach()
  if(NOT allowed)
    string(APPEND faults "  ${PREFIX}${file}: includes ${HEADER}; reach the view through its interfaces\n")
  endif()
endforeach()
if(faults)
  message(FATAL_ERROR "Files that may not include ${HEADER}:\n${faults}")
endif()
