# Stand-ins for OLE's support library (tests/ole/olesupport.c), built beside the test build's
# player as olesupport.dll and, without one of its functions, noshading.dll: whole-piece cases
# copy them beside a piece and show them when the player asks where the library is.
function(q5w_test_ole target file)
  add_library(${target} MODULE ${CMAKE_SOURCE_DIR}/tests/ole/olesupport.c)
  set_target_properties(${target} PROPERTIES PREFIX "" SUFFIX ".dll" OUTPUT_NAME ${file} C_STANDARD 11
                                             C_VISIBILITY_PRESET hidden LIBRARY_OUTPUT_DIRECTORY $<TARGET_FILE_DIR:q5w>)
  if(ARGN)
    target_compile_definitions(${target} PRIVATE ${ARGN})
  endif()
  add_dependencies(q5w ${target})
endfunction()
q5w_test_ole(ole_support olesupport)
q5w_test_ole(ole_noshading noshading OLE_NO_SHADING)
