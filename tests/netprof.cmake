# Network profiling writes NETPROF.txt only when NETPROF.on lies beside the program, so its case
# plays with a player of its own (tests/netprof/): the player, the loopback server and NETPROF.on.
set(Q5W_NETPROF_PLAYER ${CMAKE_BINARY_DIR}/netprof-player)
file(MAKE_DIRECTORY ${Q5W_NETPROF_PLAYER})
q5w_case_player(netprof_player ${Q5W_NETPROF_PLAYER} loopback_serve)
add_custom_command(TARGET netprof_player POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E rm -f ${Q5W_NETPROF_PLAYER}/loopback_serve
  COMMAND ${CMAKE_COMMAND} -E create_hardlink $<TARGET_FILE:loopback_serve> ${Q5W_NETPROF_PLAYER}/loopback_serve
  COMMAND ${CMAKE_COMMAND} -E touch ${Q5W_NETPROF_PLAYER}/NETPROF.on)
q5w_player_case(piece_net-profiling ${Q5W_NETPROF_PLAYER} ${CMAKE_SOURCE_DIR}/tests/netprof/case
                ${CMAKE_BINARY_DIR}/test-netprof ${CMAKE_SOURCE_DIR}/tests/netprof/run.sh)
