# Configures the source tree afresh in OUT_DIR with `cmake --graphviz`, so
# that the layering test reads the target graph as CMake itself reports it.
# A tree of its own: configuring the build being tested again would rewrite
# files that the other tests read while they run.
#   cmake -DSOURCE_DIR=... -DOUT_DIR=... -DGENERATOR=... -DCXX=... -DBENCH=ON|OFF -P graphviz.cmake
foreach(arg SOURCE_DIR OUT_DIR GENERATOR CXX BENCH)
  if(NOT DEFINED ${arg})
    message(FATAL_ERROR "graphviz.cmake: -D${arg}=... is missing")
  endif()
endforeach()
file(REMOVE_RECURSE "${OUT_DIR}")
file(MAKE_DIRECTORY "${OUT_DIR}")
# One graph of the whole build; no file per target.
file(WRITE "${OUT_DIR}/CMakeGraphVizOptions.cmake"
     "set(GRAPHVIZ_GENERATE_PER_TARGET FALSE)\nset(GRAPHVIZ_GENERATE_DEPENDERS FALSE)\n")
execute_process(
  COMMAND "${CMAKE_COMMAND}" -S "${SOURCE_DIR}" -B "${OUT_DIR}" -G "${GENERATOR}" "-DCMAKE_CXX_COMPILER=${CXX}"
          -DORVANE_TESTS=ON "-DORVANE_BENCH=${BENCH}" "--graphviz=${OUT_DIR}/orvane.dot"
  RESULT_VARIABLE result
  OUTPUT_FILE "${OUT_DIR}/configure.log"
  ERROR_FILE "${OUT_DIR}/configure.log")
if(NOT result EQUAL 0)
  file(READ "${OUT_DIR}/configure.log" log)
  message(FATAL_ERROR "cmake --graphviz failed (${result}):\n${log}")
endif()
if(NOT EXISTS "${OUT_DIR}/orvane.dot")
  message(FATAL_ERROR "cmake --graphviz wrote no ${OUT_DIR}/orvane.dot")
endif()
