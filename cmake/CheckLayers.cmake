# Checks the include direction between the parts of a module (or between the
# modules of the tree): a part includes only its own headers and those of
# the parts on lower levels.
#   cmake -DROOT=engine -DPREFIX=engine/ "-DLEVELS=geo;gl;..." -P cmake/CheckLayers.cmake
# ROOT      the folder whose subfolders are the parts
# PREFIX    how an include names a part's header: PREFIX<part>/... ("engine/",
#           "terrain/"; empty for the modules of the tree, "foundation/...")
# LEVELS    the parts, lowest first; parts on one level are joined by "|"
#           and include none of each other ("analysis|gpx")
# LINKS     optional: "part=other|other..." for each part, the parts its library
#           links (directly or through the libraries it links)
# Fails, naming each file and include, when a part includes a part of a
# higher level or of its own level, or (with a PREFIX) a header outside every
# part, or when a source sits in ROOT itself instead of in a part; with LINKS
# also when a part includes a lower part's header without linking that part
# (it would build only as long as some other library brings the code along).
if(NOT ROOT OR NOT LEVELS)
  message(FATAL_ERROR "CheckLayers: ROOT and LEVELS are needed")
endif()

set(level_of_parts "")
set(parts "")
set(index 0)
foreach(level ${LEVELS})
  string(REPLACE "|" ";" members "${level}")
  foreach(member ${members})
    list(APPEND parts ${member})
    set(level_${member} ${index})
  endforeach()
  math(EXPR index "${index} + 1")
endforeach()

foreach(entry ${LINKS})
  string(REGEX MATCH "^[^=]+" linker "${entry}")
  string(REGEX REPLACE "^[^=]+=" "" linked "${entry}")
  string(REPLACE "|" ";" linked "${linked}")
  set(links_${linker} ${linked})
  set(has_links_${linker} TRUE)
endforeach()

set(faults "")
if(PREFIX)
  file(GLOB stray RELATIVE ${ROOT} ${ROOT}/*.h ${ROOT}/*.cpp ${ROOT}/*.c)
  foreach(file ${stray})
    string(APPEND faults "  ${PREFIX}${file}: in no part; move it into the folder of its part\n")
  endforeach()
endif()

foreach(part ${parts})
  file(GLOB_RECURSE files RELATIVE ${ROOT} ${ROOT}/${part}/*.h ${ROOT}/${part}/*.cpp ${ROOT}/${part}/*.c)
  foreach(file ${files})
    file(STRINGS ${ROOT}/${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]${PREFIX}[A-Za-z0-9_-]+/")
    foreach(line ${includes})
      string(REGEX MATCH "${PREFIX}[^\">]*" header "${line}")
      string(LENGTH "${PREFIX}" skip)
      string(SUBSTRING "${header}" ${skip} -1 rest)
      string(REGEX MATCH "^[^/]+" target "${rest}")
      if(NOT DEFINED level_${target})
        if(PREFIX)
          string(APPEND faults "  ${PREFIX}${file}: includes ${header}, which is in no part\n")
        endif()
      elseif(NOT target STREQUAL part AND NOT level_${target} LESS level_${part})
        if(level_${target} EQUAL level_${part})
          string(APPEND faults "  ${PREFIX}${file}: includes ${header}, but ${part} and ${target} are on one level\n")
        else()
          string(APPEND faults "  ${PREFIX}${file}: includes ${header}, but ${part} comes before ${target}\n")
        endif()
      elseif(NOT target STREQUAL part AND has_links_${part})
        list(FIND links_${part} "${target}" linked_at)
        if(linked_at EQUAL -1)
          string(APPEND faults "  ${PREFIX}${file}: includes ${header}, but the library of ${part} does not link ${target}\n")
        endif()
      endif()
    endforeach()
  endforeach()
endforeach()

if(faults)
  string(REPLACE ";" " <- " order "${LEVELS}")
  message(FATAL_ERROR "The parts include one way only (${order}), and only parts their library links:\n${faults}")
endif()
