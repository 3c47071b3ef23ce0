# Movie drivers of our own (tests/xmo/testdrv.c), built as modules with the ".xmo" name drivers
# have: build/xmo/drivers/ holds the test driver, one without its export and one that answers the
# probe with another kind, beside a Windows library and a folder named like a driver. The tests
# copy the ones they need beside the program they pretend to be.
set(Q5W_XMO_DIR ${CMAKE_BINARY_DIR}/xmo/drivers)
function(q5w_test_xmo target file)
  add_library(${target} MODULE ${CMAKE_SOURCE_DIR}/tests/xmo/testdrv.c)
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/include)
  set_target_properties(${target} PROPERTIES PREFIX "" SUFFIX ".xmo" OUTPUT_NAME ${file} C_STANDARD 11
                                             C_VISIBILITY_PRESET hidden LIBRARY_OUTPUT_DIRECTORY ${Q5W_XMO_DIR})
  if(ARGN)
    target_compile_definitions(${target} PRIVATE ${ARGN})
  endif()
endfunction()
q5w_test_xmo(xmo_test test)
q5w_test_xmo(xmo_noexport noexport XMO_TEST_NO_EXPORT)
q5w_test_xmo(xmo_wrongkind wrongkind XMO_TEST_WRONG_KIND)
# The test driver also beside the test build's player, so that whole-piece cases play test movies.
q5w_test_xmo(xmo_player test)
set_target_properties(xmo_player PROPERTIES LIBRARY_OUTPUT_DIRECTORY $<TARGET_FILE_DIR:q5w>)
add_dependencies(q5w xmo_player)
file(MAKE_DIRECTORY ${Q5W_XMO_DIR}/folder.xmo)
file(WRITE ${Q5W_XMO_DIR}/win.xmo "MZ this stands for a Windows program library")
file(WRITE ${Q5W_XMO_DIR}/text.xmo "Not a driver.\n")
if(TARGET test_media)
  add_dependencies(test_media xmo_test xmo_noexport xmo_wrongkind)
  target_compile_definitions(test_media PRIVATE Q5W_XMO_DIR="${Q5W_XMO_DIR}")
endif()
