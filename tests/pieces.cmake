# Whole-piece tests: every folder tests/pieces/<case>/ is one CTest entry that packs the case's
# piece, plays it headless under the case's input script and compares the run trace with
# expect.trace (tests/pieces/run-case.sh describes a case's files).
# The loopback HTTP server of the cases that fetch URLs (a case's file "server").
add_executable(loopback_serve ${CMAKE_SOURCE_DIR}/tests/support/loopback_serve.cpp)
target_link_libraries(loopback_serve PRIVATE Threads::Threads)
set_target_properties(loopback_serve PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
file(GLOB Q5W_PIECE_CASES LIST_DIRECTORIES true ${CMAKE_SOURCE_DIR}/tests/pieces/*)
foreach(dir ${Q5W_PIECE_CASES})
  if(IS_DIRECTORY ${dir} AND EXISTS ${dir}/expect.trace)
    get_filename_component(case ${dir} NAME)
    add_test(NAME piece_${case}
             COMMAND bash ${CMAKE_SOURCE_DIR}/tests/pieces/run-case.sh $<TARGET_FILE_DIR:q5w> ${dir}
                     ${CMAKE_BINARY_DIR}/test-pieces/${case})
    set_tests_properties(piece_${case} PROPERTIES TIMEOUT 120)  # a guard against a hang
  endif()
endforeach()
