# A player of its own with the scripting test plug-ins installed (tests/plux/scripting.c and the
# course-management plug-in), for whole-piece cases of scripting objects: tests/plux/scripting/.
set(Q5W_SCRIPTING_PLAYER ${Q5W_PLUX_DIR}/scripting-player)
q5w_test_plux(plux_scripting scripting scripting.c ${Q5W_SCRIPTING_PLAYER}/PLUXS)
q5w_test_plux(plux_cmi cmi cmi.c ${Q5W_SCRIPTING_PLAYER}/PLUXS)
q5w_case_player(plux_scripting_player ${Q5W_SCRIPTING_PLAYER} plux_scripting plux_cmi)
file(GLOB Q5W_SCRIPTING_CASES LIST_DIRECTORIES true ${CMAKE_SOURCE_DIR}/tests/plux/scripting/*)
foreach(dir ${Q5W_SCRIPTING_CASES})
  if(IS_DIRECTORY ${dir})
    get_filename_component(case ${dir} NAME)
    q5w_player_case(piece_scripting_${case} ${Q5W_SCRIPTING_PLAYER} ${dir} ${CMAKE_BINARY_DIR}/test-scripting-${case}
                    ${CMAKE_SOURCE_DIR}/tests/plux/run-scripting.sh)
  endif()
endforeach()
# The scripting plug-in beside plug-ins whose tables clash with it (the bridge's unit tests).
set(Q5W_SCRIPTING_TWINS ${Q5W_PLUX_DIR}/scripting-twins)
q5w_test_plux(plux_scripting_first scripting scripting.c ${Q5W_SCRIPTING_TWINS})
q5w_test_plux(plux_scripting_twin twin scripting.c ${Q5W_SCRIPTING_TWINS} SCRIPTING_TWIN)
q5w_test_plux(plux_scripting_same upper scripting.c ${Q5W_SCRIPTING_TWINS} SCRIPTING_SAME_NAME)
q5w_test_plux(plux_scripting_nonew nonew scripting.c ${Q5W_SCRIPTING_TWINS} SCRIPTING_NO_NEW)
