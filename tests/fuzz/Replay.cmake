# Runs a fuzz target's replay program over the seeds its seed maker writes and over the inputs of
# the faults the target found (a folder beside it, when there is one). A CTest script:
#   cmake -DSEED_MAKER=... -DREPLAY=... -DWORK=... [-DFOUND=folder] -P Replay.cmake
# Both programs get a temporary folder of their own, which must be empty again when they have ended:
# a target removes its scratch files.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/seeds ${WORK}/tmp)
set(ENV{TMPDIR} ${WORK}/tmp)
execute_process(COMMAND ${SEED_MAKER} ${WORK}/seeds RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "${SEED_MAKER} failed: ${status}")
endif()

set(inputs ${WORK}/seeds)
if(FOUND AND IS_DIRECTORY ${FOUND})
    list(APPEND inputs ${FOUND})
endif()
execute_process(COMMAND ${REPLAY} ${inputs} WORKING_DIRECTORY ${WORK} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "${REPLAY} failed: ${status}")
endif()
file(GLOB left LIST_DIRECTORIES true ${WORK}/tmp/* ${WORK}/tmp/.*)
if(left)
    message(FATAL_ERROR "left in the temporary folder: ${left}")
endif()
file(REMOVE_RECURSE ${WORK})
