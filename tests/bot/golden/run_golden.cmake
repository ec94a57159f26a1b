# Plays a recorded game through the bot and compares digests of everything it
# wrote with the recorded ones. Any change of behaviour, however small, shows
# here; the protocol tests then tell what changed.
#
# Expects BOT (the bot's path), CASE (this folder) and WORK (a scratch folder).

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
execute_process(
    COMMAND "${BOT}"
    INPUT_FILE "${CASE}/game.in"
    OUTPUT_FILE "${WORK}/stdout.txt"
    ERROR_FILE "${WORK}/stderr.txt"
    WORKING_DIRECTORY "${WORK}"
    RESULT_VARIABLE status
    TIMEOUT 300)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "the bot ended with status ${status}; see ${WORK}/stderr.txt")
endif()

file(STRINGS "${CASE}/expected.sha256" expectations)
set(failed FALSE)
foreach(line IN LISTS expectations)
    string(REGEX MATCH "^([0-9a-f]+)  (.+)$" matched "${line}")
    set(expected "${CMAKE_MATCH_1}")
    set(name "${CMAKE_MATCH_2}")
    file(SHA256 "${WORK}/${name}" actual)
    if(NOT actual STREQUAL expected)
        message(SEND_ERROR "${name} differs from the recorded game (digest ${actual}, recorded ${expected}); the files are in ${WORK}")
        set(failed TRUE)
    endif()
endforeach()
if(failed)
    message(FATAL_ERROR "the bot no longer plays the recorded game the same way")
endif()
