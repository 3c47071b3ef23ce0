# Players of their own for whole-piece cases that want only some plug-ins or drivers beside the
# player: q5w_case_player makes <folder> a player (hard links to q5w and q5pack, remade when they
# are), built after its further dependencies; q5w_player_case plays a case with such a player.
function(q5w_case_player target folder)
  add_custom_target(${target} ALL
    COMMAND ${CMAKE_COMMAND} -E rm -f ${folder}/q5w ${folder}/q5pack
    COMMAND ${CMAKE_COMMAND} -E create_hardlink $<TARGET_FILE:q5w> ${folder}/q5w
    COMMAND ${CMAKE_COMMAND} -E create_hardlink $<TARGET_FILE:q5pack> ${folder}/q5pack
    DEPENDS q5w q5pack ${ARGN})
endfunction()
# q5w_player_case(<test> <player folder> <case folder> <work folder> [<runner script>])
function(q5w_player_case name player case work)
  set(runner ${CMAKE_SOURCE_DIR}/tests/pieces/run-case.sh)
  if(ARGN)
    list(GET ARGN 0 runner)
  endif()
  add_test(NAME ${name} COMMAND bash ${runner} ${player} ${case} ${work})
  set_tests_properties(${name} PROPERTIES TIMEOUT 120)  # a guard against a hang
endfunction()
