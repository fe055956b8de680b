# Fails when a module source includes a header of a layer above its own.
# Layers from the bottom: platform; crypt and unpack; archive; extract; ui and
# sfx. Each rule names what a folder must not include; the extraction's own
# stand-ins (extract/pending_hooks.h) serve extraction only.
# Usage: cmake -DSRC=<src dir> -P check-layers.cmake
set(forbidden_platform "archive|crypt|extract|sfx|ui|unpack")
set(forbidden_crypt "archive|extract|sfx|ui|unpack")
set(forbidden_unpack "archive|crypt|extract|sfx|ui")
set(forbidden_archive "sfx|ui|extract/pending_hooks\\.h")
set(failures "")
foreach(layer platform crypt unpack archive)
  file(GLOB_RECURSE files "${SRC}/${layer}/*.h" "${SRC}/${layer}/*.cpp")
  foreach(f ${files})
    file(STRINGS "${f}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line ${lines})
      if(line MATCHES "\"(${forbidden_${layer}})[/\"]" OR line MATCHES "\"(${forbidden_${layer}})\"")
        file(RELATIVE_PATH rel "${SRC}" "${f}")
        string(STRIP "${line}" line)
        string(APPEND failures "  ${rel}: ${line}\n")
      endif()
    endforeach()
  endforeach()
endforeach()
if(failures)
  message(FATAL_ERROR "includes that reach up a layer:\n${failures}")
endif()
message(STATUS "layering: every include points down")
