# Fails, saying how to mend it, when a committed generated file differs from
# what the build wrote: cmake -DGENERATED=<built> -DCOMMITTED=<in the tree> -P compare_generated.cmake
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${GENERATED} ${COMMITTED} RESULT_VARIABLE different)
if(different)
  execute_process(COMMAND diff -u ${COMMITTED} ${GENERATED})
  message(FATAL_ERROR "${COMMITTED} differs from what the build wrote from its source: copy ${GENERATED} over it and commit it.")
endif()
