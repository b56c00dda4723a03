# Checks the engine's include direction: a part (a folder of ENGINE_DIR)
# includes only its own headers and those of the parts before it in PARTS.
#   cmake -DENGINE_DIR=engine "-DPARTS=geo;gl;..." -P engine/CheckLayers.cmake
# Fails, naming each file and include, when a part includes a later part or a
# header outside every part, or when a source sits outside every part.
if(NOT ENGINE_DIR OR NOT PARTS)
  message(FATAL_ERROR "CheckLayers: ENGINE_DIR and PARTS are needed")
endif()

set(faults "")
file(GLOB stray RELATIVE ${ENGINE_DIR} ${ENGINE_DIR}/*.h ${ENGINE_DIR}/*.cpp ${ENGINE_DIR}/*.c)
foreach(file ${stray})
  string(APPEND faults "  engine/${file}: in no part; move it into the folder of its part\n")
endforeach()

set(index 0)
foreach(part ${PARTS})
  file(GLOB_RECURSE files RELATIVE ${ENGINE_DIR} ${ENGINE_DIR}/${part}/*.h ${ENGINE_DIR}/${part}/*.cpp
    ${ENGINE_DIR}/${part}/*.c)
  foreach(file ${files})
    file(STRINGS ${ENGINE_DIR}/${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]engine/")
    foreach(line ${includes})
      string(REGEX MATCH "engine/[^\">]*" header "${line}")
      if(header MATCHES "^engine/([^/]+)/")
        set(target ${CMAKE_MATCH_1})
        list(FIND PARTS ${target} target_index)
      else()
        set(target_index -1)
      endif()
      if(target_index EQUAL -1)
        string(APPEND faults "  engine/${file}: includes ${header}, which is in no part\n")
      elseif(target_index GREATER index)
        string(APPEND faults "  engine/${file}: includes ${header}, but ${part} comes before ${target}\n")
      endif()
    endforeach()
  endforeach()
  math(EXPR index "${index} + 1")
endforeach()

if(faults)
  string(REPLACE ";" " <- " order "${PARTS}")
  message(FATAL_ERROR "The engine's parts include one way only (${order}):\n${faults}")
endif()
