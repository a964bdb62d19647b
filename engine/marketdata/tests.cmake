# A bounded coverage-guided fuzzing run of the market socket readers, when clang is there
# (the seeded replay in engine_tests runs either way).
find_program(QV_CLANGXX clang++)
if(QV_CLANGXX)
  add_test(NAME marketdata_libfuzzer COMMAND ${CMAKE_CURRENT_LIST_DIR}/fuzz/libfuzzer.sh 20)
  set_tests_properties(marketdata_libfuzzer PROPERTIES TIMEOUT 600
    ENVIRONMENT "FUZZ_OUT=${CMAKE_CURRENT_BINARY_DIR}/marketdata-fuzz")
endif()

# The kept corpus is found by absolute path: __FILE__ may be relative under ccache's base dir.
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/tests/market_reader_fuzz_test.cpp
  PROPERTIES COMPILE_DEFINITIONS QV_MARKETDATA_DIR="${CMAKE_CURRENT_LIST_DIR}")
