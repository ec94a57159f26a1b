# Checks that the arena's folders, and the bot's, form layers: a file may
# include files of its own folder and of the folders below it, never of a
# folder above or of one outside its program. A folder that includes a folder
# which includes it back fails here.
#
#     cmake -DSOURCE=<repository> -P check_layers.cmake

# Appends to faults what breaks the layers of the given sources (relative to
# root, each in the folder its path starts with). layers go from the bottom
# up; allowed lists the edges back up that are meant, as "FILE>FOLDER".
function(check_layers root sources layers allowed)
    foreach(source IN LISTS sources)
        string(REGEX MATCH "^[^/]+" folder ${source})
        list(FIND layers ${folder} own_level)
        if(own_level LESS 0)
            string(APPEND faults "  ${source}: folder ${folder} is in no layer\n")
            continue()
        endif()
        file(STRINGS ${root}/${source} includes REGEX "^#include \"[a-z_]+/")
        foreach(line IN LISTS includes)
            string(REGEX REPLACE "^#include \"([a-z_]+)/.*" "\\1" target ${line})
            list(FIND layers ${target} target_level)
            list(FIND allowed "${source}>${target}" meant)
            if(meant LESS 0 AND (target_level GREATER own_level OR target_level LESS 0))
                string(APPEND faults
                       "  ${source} includes ${target}/, which is not below ${folder}/\n")
            endif()
        endforeach()
    endforeach()
    set(faults "${faults}" PARENT_SCOPE)
endfunction()

set(faults "")

# The arena: every folder of it is a layer.
set(arena_layers util config map core protocol result rating process replay match tournament watch
                 league cli)
file(GLOB_RECURSE arena_sources RELATIVE ${SOURCE}/arena ${SOURCE}/arena/*/*.cpp
     ${SOURCE}/arena/*/*.hpp)
check_layers(${SOURCE}/arena "${arena_sources}" "${arena_layers}" "")

# The bot: its game link below its strategy. The protocol loop that main runs
# calls the strategy for each turn: the one edge back up.
set(bot_layers game strategy)
file(GLOB_RECURSE bot_sources RELATIVE ${SOURCE} ${SOURCE}/game/*.cpp ${SOURCE}/game/*.hpp
     ${SOURCE}/strategy/*.cpp ${SOURCE}/strategy/*.hpp)
check_layers(${SOURCE} "${bot_sources}" "${bot_layers}" "game/input_loop.cpp>strategy")

if(faults)
    message(FATAL_ERROR "Folders do not form layers (arena: ${arena_layers}; "
                        "bot: ${bot_layers}):\n${faults}")
endif()
message(STATUS "Layers hold: arena ${arena_layers}; bot ${bot_layers}")
