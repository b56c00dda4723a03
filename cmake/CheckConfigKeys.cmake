# Checks that every configuration key is declared once: a key string given
# to an IniParameter (or LSIniParameter) declaration in two places could be
# read with two defaults. Each key has one declaration, in the key list of
# the lowest module that reads it, and every other reader uses that one.
# Checks too that no key is read by a literal string: a read of the store
# (INIFile's getters, getStringOr(...), hasKey(...), getList(...), ...,
# ConfigLookup's stringOr, list and has) whose key argument is a string
# literal bypasses the declaration and its default; it reads through the
# declaration instead (keys::name.get(), or store.getList(keys::name.key())).
#   cmake -DROOT=<source dir> "-DMODULES=foundation;config;..." -P cmake/CheckConfigKeys.cmake
# ROOT      the folder that holds the modules
# MODULES   the folders searched (recursively, *.h and *.cpp)
# Fails, naming each key and the files that declare it, when a key is
# declared more than once (also twice in one file), and naming each file
# and literal read when a key is read by a literal. Line comments are
# skipped, so that an example in a comment is neither.
if(NOT ROOT OR NOT MODULES)
  message(FATAL_ERROR "CheckConfigKeys: ROOT and MODULES are needed")
endif()

# IniParameter<T> name("KEY" ...), also with braces and across lines.
set(declaration "IniParameter(<[^;{}()]*>)?[ \t\r\n]+[A-Za-z_][A-Za-z_0-9]*[ \t\r\n]*[({][ \t\r\n]*\"[^\"]+\"")

# A read of the store or of the configuration lookup by a literal key:
# store.getBoolOr("KEY", ...), ini->getList("KEY"), ConfigLookup::stringOr("KEY", ...).
set(store_reads "getStringOr|getString|getIntClamped|getIntOr|getInt|getBoolOr|getBool|getReal|getFloatOr|getDoubleOr|getDouble|getList|getVector3dOr|getVector3dList|getVector3d|getPaddedVector3dList|hasIndexedKey|hasKey|getLocalizedString")
set(literal_read "(\\.|->)(${store_reads})[ \t\r\n]*\\([ \t\r\n]*\"[^\"]*\"|ConfigLookup::(stringOr|list|has)[ \t\r\n]*\\([ \t\r\n]*\"[^\"]*\"")

set(keys "")
set(literal_faults "")
foreach(module ${MODULES})
  file(GLOB_RECURSE files RELATIVE ${ROOT} ${ROOT}/${module}/*.h ${ROOT}/${module}/*.cpp)
  foreach(file ${files})
    file(READ ${ROOT}/${file} text)
    string(REGEX REPLACE "//[^\n]*" "" text "${text}")
    string(REGEX MATCHALL "${literal_read}" literals "${text}")
    foreach(match ${literals})
      string(REGEX REPLACE "[ \t\r\n]+" "" match "${match}")
      string(APPEND literal_faults "  ${file}: ${match}\n")
    endforeach()
    string(FIND "${text}" "IniParameter" any)
    if(any EQUAL -1)
      continue()
    endif()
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
set(message "")
if(faults)
  string(APPEND message "Configuration keys declared more than once (declare each once, in its module's key list, "
    "and use that declaration):\n${faults}")
endif()
if(literal_faults)
  string(APPEND message "Configuration keys read by a literal string (declare the key in its module's key list "
    "and read through the declaration):\n${literal_faults}")
endif()
if(message)
  message(FATAL_ERROR "${message}")
endif()
message(STATUS "${count} configuration keys, each declared once")
