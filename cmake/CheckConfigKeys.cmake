# Checks that every configuration key is declared once: a key string given
# to an IniParameter (or LSIniParameter) declaration in two places could be
# read with two defaults. Each key has one declaration, in the key list of
# the lowest module that reads it, and every other reader uses that one.
#   cmake -DROOT=<source dir> "-DMODULES=foundation;config;..." -P cmake/CheckConfigKeys.cmake
# ROOT      the folder that holds the modules
# MODULES   the folders searched (recursively, *.h and *.cpp)
# Fails, naming each key and the files that declare it, when a key is
# declared more than once (also twice in one file). Line comments are
# skipped, so that an example in a comment is no declaration.
if(NOT ROOT OR NOT MODULES)
  message(FATAL_ERROR "CheckConfigKeys: ROOT and MODULES are needed")
endif()

# IniParameter<T> name("KEY" ...), also with braces and across lines.
set(declaration "IniParameter(<[^;{}()]*>)?[ \t\r\n]+[A-Za-z_][A-Za-z_0-9]*[ \t\r\n]*[({][ \t\r\n]*\"[^\"]+\"")

set(keys "")
foreach(module ${MODULES})
  file(GLOB_RECURSE files RELATIVE ${ROOT} ${ROOT}/${module}/*.h ${ROOT}/${module}/*.cpp)
  foreach(file ${files})
    file(READ ${ROOT}/${file} text)
    string(FIND "${text}" "IniParameter" any)
    if(any EQUAL -1)
      continue()
    endif()
    string(REGEX REPLACE "//[^\n]*" "" text "${text}")
    string(REGEX MATCHALL "${declaration}" found "${text}")
    foreach(match ${found})
      string(REGEX REPLACE ".*\"([^\"]+)\"$" "\\1" key "${match}")
      if(NOT DEFINED "where_${key}")
        list(APPEND keys "${key}")
        set("where_${key}" "${file}")
      else()
        string(APPEND "where_${key}" ", ${file}")
        set("twice_${key}" TRUE)
      endif()
    endforeach()
  endforeach()
endforeach()

set(faults "")
set(count 0)
foreach(key ${keys})
  math(EXPR count "${count} + 1")
  if(twice_${key})
    string(APPEND faults "  ${key}: declared in ${where_${key}}\n")
  endif()
endforeach()
if(faults)
  message(FATAL_ERROR "Configuration keys declared more than once (declare each once, in its module's key list, "
    "and use that declaration):\n${faults}")
endif()
message(STATUS "${count} configuration keys, each declared once")
