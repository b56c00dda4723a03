# Checks that a test run leaves the source tree as it found it: every test
# writes below the build folder or into a temporary folder it removes.
#
#   cmake -DSOURCE_DIR=... -DSTATE=... -DMODE=record -P SourceTreeClean.cmake
#   ... the tests ...
#   cmake -DSOURCE_DIR=... -DSTATE=... -DMODE=check -P SourceTreeClean.cmake
#
# "record" (a ctest fixture set-up, before every test) notes what
# `git status --porcelain` says of the source tree, with a hash of each file
# it names, into STATE; "check" (the fixture's clean-up, after every test)
# fails and names the files when anything differs: a new untracked file, a
# tracked file changed, or a file that was already changed before the run
# changed again. Work a developer had not committed before the run is
# therefore no failure. Without git, or outside a git checkout, both steps
# say so and pass ("skipped"). Files that .gitignore covers are not looked at.

cmake_minimum_required(VERSION 3.25)

if(NOT SOURCE_DIR OR NOT STATE OR NOT MODE)
  message(FATAL_ERROR "SourceTreeClean: SOURCE_DIR, STATE and MODE (record|check) are needed")
endif()

# The porcelain lines of the tree and a hash of each file they name, one
# entry a line: "XY path<TAB>hash".
function(tree_state out_var out_ok)
  set(${out_ok} FALSE PARENT_SCOPE)
  find_program(GIT_PROGRAM git)
  if(NOT GIT_PROGRAM OR NOT EXISTS "${SOURCE_DIR}/.git")
    return()
  endif()
  execute_process(COMMAND "${GIT_PROGRAM}" -C "${SOURCE_DIR}" status --porcelain=v1 --untracked-files=all
    --no-renames
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE error)
  if(NOT result EQUAL 0)
    message(STATUS "SourceTreeClean: git status failed: ${error}")
    return()
  endif()
  string(REPLACE "\n" ";" lines "${output}")
  set(entries "")
  foreach(line IN LISTS lines)
    if(line STREQUAL "")
      continue()
    endif()
    string(SUBSTRING "${line}" 3 -1 path)
    # Names with unusual characters come quoted; they are compared as they come.
    string(REGEX REPLACE "^\"(.*)\"$" "\\1" plain "${path}")
    set(hash "-")
    if(NOT IS_DIRECTORY "${SOURCE_DIR}/${plain}" AND EXISTS "${SOURCE_DIR}/${plain}")
      file(SHA256 "${SOURCE_DIR}/${plain}" hash)
    endif()
    list(APPEND entries "${line}\t${hash}")
  endforeach()
  list(SORT entries)
  set(${out_var} "${entries}" PARENT_SCOPE)
  set(${out_ok} TRUE PARENT_SCOPE)
endfunction()

if(MODE STREQUAL "record")
  tree_state(entries ok)
  if(NOT ok)
    file(WRITE "${STATE}" "skip\n")
    message("SourceTreeClean: skipped: ${SOURCE_DIR} is no git checkout or git is missing")
    return()
  endif()
  string(REPLACE ";" "\n" text "${entries}")
  file(WRITE "${STATE}" "recorded\n${text}")
  list(LENGTH entries count)
  message("SourceTreeClean: recorded ${count} uncommitted entries of ${SOURCE_DIR}")
elseif(MODE STREQUAL "check")
  if(NOT EXISTS "${STATE}")
    message("SourceTreeClean: skipped: nothing was recorded before the run")
    return()
  endif()
  file(STRINGS "${STATE}" before)
  list(POP_FRONT before how)
  if(NOT how STREQUAL "recorded")
    message("SourceTreeClean: skipped: ${SOURCE_DIR} is no git checkout or git is missing")
    return()
  endif()
  tree_state(after ok)
  if(NOT ok)
    message(FATAL_ERROR "SourceTreeClean: git status of ${SOURCE_DIR} failed after the run")
  endif()
  set(changed "")
  foreach(entry IN LISTS after)
    if(NOT entry IN_LIST before)
      string(REGEX REPLACE "\t.*$" "" shown "${entry}")
      list(APPEND changed "  ${shown}")
    endif()
  endforeach()
  foreach(entry IN LISTS before)
    if(NOT entry IN_LIST after)
      string(REGEX REPLACE "\t.*$" "" shown "${entry}")
      list(APPEND changed "  ${shown} (was so before the run, is no longer)")
    endif()
  endforeach()
  list(REMOVE_DUPLICATES changed)
  if(changed)
    string(REPLACE ";" "\n" text "${changed}")
    message("SourceTreeClean: the test run changed the source tree ${SOURCE_DIR}:\n${text}\n"
      "Tests write below the build folder (tests/TestOutput.h) or into a temporary folder they remove.")
    message(FATAL_ERROR "SourceTreeClean: the source tree changed during the run")
  endif()
  message("SourceTreeClean: the source tree is as it was before the run")
else()
  message(FATAL_ERROR "SourceTreeClean: MODE is record or check, not ${MODE}")
endif()
