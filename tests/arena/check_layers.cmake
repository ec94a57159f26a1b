# Checks that the arena's folders form layers: a file may include files of its
# own folder and of the folders below it, never of a folder above. A folder
# that includes a folder which includes it back fails here.
#
#     cmake -DARENA=<arena folder> -P check_layers.cmake

# From the bottom up.
set(layers util config map core protocol result rating process replay match tournament watch league cli)

file(GLOB_RECURSE sources RELATIVE ${ARENA} ${ARENA}/*.cpp ${ARENA}/*.hpp)
set(faults "")
foreach(source IN LISTS sources)
    string(REGEX MATCH "^[^/]+" folder ${source})
    list(FIND layers ${folder} own_level)
    if(own_level LESS 0)
        if(NOT source MATCHES "/")
            continue()
        endif()
        string(APPEND faults "  ${source}: folder ${folder} is in no layer\n")
        continue()
    endif()
    file(STRINGS ${ARENA}/${source} includes REGEX "^#include \"[a-z_]+/")
    foreach(line IN LISTS includes)
        string(REGEX REPLACE "^#include \"([a-z_]+)/.*" "\\1" target ${line})
        list(FIND layers ${target} target_level)
        if(target_level GREATER own_level OR target_level LESS 0)
            string(APPEND faults "  ${source} includes ${target}/, which is not below ${folder}/\n")
        endif()
    endforeach()
endforeach()
if(faults)
    message(FATAL_ERROR "The arena's folders do not form layers (${layers}):\n${faults}")
endif()
message(STATUS "arena layers hold: ${layers}")
