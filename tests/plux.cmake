# Plug-ins of our own (tests/plux/*.c), built as modules with the ".p32" name plug-ins have and
# installed in a PLUXS folder beside a test player (build/plux/player/: links to q5w and q5pack),
# so the player finds them as it finds any plug-in. tests/plux/run-case.sh plays a piece there.
set(Q5W_PLUX_DIR ${CMAKE_BINARY_DIR}/plux)
set(Q5W_PLUX_PLAYER ${Q5W_PLUX_DIR}/player)
set(Q5W_PLUXS ${Q5W_PLUX_PLAYER}/PLUXS)
# q5w_test_plux(<target> <file name> <source> <folder> [definitions...])
function(q5w_test_plux target file src folder)
  add_library(${target} MODULE ${CMAKE_SOURCE_DIR}/tests/plux/${src})
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/include)
  set_target_properties(${target} PROPERTIES PREFIX "" SUFFIX ".p32" OUTPUT_NAME ${file} C_STANDARD 11
                                             C_VISIBILITY_PRESET hidden LIBRARY_OUTPUT_DIRECTORY ${folder})
  if(ARGN)
    target_compile_definitions(${target} PRIVATE ${ARGN})
  endif()
endfunction()
q5w_test_plux(plux_classes classes classes.c ${Q5W_PLUXS})
q5w_test_plux(plux_noexport noexport broken.c ${Q5W_PLUXS} BROKEN_NO_EXPORT)
q5w_test_plux(plux_badreg badreg broken.c ${Q5W_PLUXS} BROKEN_REGISTER)
q5w_test_plux(plux_refuse refuse broken.c ${Q5W_PLUXS}/sub/deeper)
q5w_test_plux(plux_services services services.c ${Q5W_PLUXS})
q5w_test_plux(plux_tie tie tie.c ${Q5W_PLUX_DIR}/tie)
# A media reader of tiles files, and the same built as an outside viewer service with the viewer's ids.
q5w_test_plux(plux_tiles tiles viewer.c ${Q5W_PLUX_DIR}/reader/PLUXS)
q5w_test_plux(plux_viewer viewer viewer.c ${Q5W_PLUX_DIR}/viewer/PLUXS TEST_OUTSIDE_VIEWER)
# A player of its own with only the timer event sender installed, for whole-piece cases.
set(Q5W_EVENTS_PLAYER ${Q5W_PLUX_DIR}/events-player)
q5w_test_plux(plux_timer timer timer.c ${Q5W_EVENTS_PLAYER}/PLUXS)
q5w_case_player(plux_events_player ${Q5W_EVENTS_PLAYER} plux_timer)
q5w_player_case(piece_plux_timer_events ${Q5W_EVENTS_PLAYER} ${CMAKE_SOURCE_DIR}/tests/plux/events ${CMAKE_BINARY_DIR}/test-plux-events)
# A player with only the drawing plug-in installed: what it draws through the host reaches the screen.
set(Q5W_DRAW_PLAYER ${Q5W_PLUX_DIR}/draw-player)
q5w_test_plux(plux_draw draw draw.c ${Q5W_DRAW_PLAYER}/PLUXS)
q5w_case_player(plux_draw_player ${Q5W_DRAW_PLAYER} plux_draw)
q5w_player_case(piece_plux_draw ${Q5W_DRAW_PLAYER} ${CMAKE_SOURCE_DIR}/tests/plux/draw ${CMAKE_BINARY_DIR}/test-plux-draw)
# A player of its own with the sprite asset type installed.
set(Q5W_SPRITE_PLAYER ${Q5W_PLUX_DIR}/sprite-player)
q5w_test_plux(plux_sprite sprite sprite.c ${Q5W_SPRITE_PLAYER}/PLUXS)
q5w_case_player(plux_sprite_player ${Q5W_SPRITE_PLAYER} plux_sprite)
q5w_player_case(piece_plux_sprites ${Q5W_SPRITE_PLAYER} ${CMAKE_SOURCE_DIR}/tests/plux/sprites ${CMAKE_BINARY_DIR}/test-plux-sprites)
# The icon variables of sprite icons as they are shown, moved and erased.
q5w_player_case(piece_plux_sprite_values ${Q5W_SPRITE_PLAYER} ${CMAKE_SOURCE_DIR}/tests/plux/sprite-values ${CMAKE_BINARY_DIR}/test-plux-sprite-values)
# The sprite script functions on icons not shown, icons of another kind and handlers with arguments.
q5w_player_case(piece_plux_sprite_functions ${Q5W_SPRITE_PLAYER} ${CMAKE_SOURCE_DIR}/tests/plux/sprite-functions ${CMAKE_BINARY_DIR}/test-plux-sprite-functions)
# A player with the timer sender and the sprite asset type: the senders a piece can choose events
# of (a sprite icon and a sender class), for the event-selection queries.
set(Q5W_SENDERS_PLAYER ${Q5W_PLUX_DIR}/senders-player)
q5w_test_plux(plux_senders_timer timer timer.c ${Q5W_SENDERS_PLAYER}/PLUXS)
q5w_test_plux(plux_senders_sprite sprite sprite.c ${Q5W_SENDERS_PLAYER}/PLUXS)
q5w_case_player(plux_senders_player ${Q5W_SENDERS_PLAYER} plux_senders_timer plux_senders_sprite)
q5w_player_case(piece_plux_event_senders ${Q5W_SENDERS_PLAYER} ${CMAKE_SOURCE_DIR}/tests/plux/event-senders ${CMAKE_BINARY_DIR}/test-plux-event-senders)
# A player with the transition plug-in installed: displays and erases revealed by it, and one
# whose transition plug-in is missing.
set(Q5W_TRANSITION_PLAYER ${Q5W_PLUX_DIR}/transition-player)
q5w_test_plux(plux_transition transition transition.c ${Q5W_TRANSITION_PLAYER}/PLUXS)
q5w_case_player(plux_transition_player ${Q5W_TRANSITION_PLAYER} plux_transition)
q5w_player_case(piece_plux_transitions ${Q5W_TRANSITION_PLAYER} ${CMAKE_SOURCE_DIR}/tests/plux/transitions ${CMAKE_BINARY_DIR}/test-plux-transitions)
# A plug-in transition carried by a return jump into the piece returned to.
q5w_player_case(piece_plux_transition_jump ${Q5W_TRANSITION_PLAYER} ${CMAKE_SOURCE_DIR}/tests/plux/transition-jump ${CMAKE_BINARY_DIR}/test-plux-transition-jump)
# The demo's own Plux folder (scripts/run-demo plays the demo with a player beside it): the sprite
# asset type. No other player sees it.
q5w_test_plux(plux_demo_sprite sprite sprite.c ${CMAKE_BINARY_DIR}/demo-pluxs)
add_dependencies(q5w plux_demo_sprite)
# A Windows program library where a plug-in is expected, and a file that is no plug-in at all.
file(MAKE_DIRECTORY ${Q5W_PLUXS})
file(WRITE ${Q5W_PLUXS}/win.p32 "MZ this stands for a Windows program library")
file(WRITE ${Q5W_PLUXS}/readme.txt "Not a plug-in.\n")
add_custom_target(plux_player ALL
  COMMAND ${CMAKE_COMMAND} -E rm -f ${Q5W_PLUX_PLAYER}/q5w ${Q5W_PLUX_PLAYER}/q5pack ${Q5W_PLUX_PLAYER}/q5dump
  COMMAND ${CMAKE_COMMAND} -E create_hardlink $<TARGET_FILE:q5w> ${Q5W_PLUX_PLAYER}/q5w
  COMMAND ${CMAKE_COMMAND} -E create_hardlink $<TARGET_FILE:q5pack> ${Q5W_PLUX_PLAYER}/q5pack
  COMMAND ${CMAKE_COMMAND} -E create_hardlink $<TARGET_FILE:q5dump> ${Q5W_PLUX_PLAYER}/q5dump
  DEPENDS q5w q5pack q5dump plux_classes plux_noexport plux_badreg plux_refuse plux_services plux_tie)
add_test(NAME plux_piece_runs
         COMMAND bash ${CMAKE_SOURCE_DIR}/tests/plux/run-case.sh ${Q5W_PLUX_PLAYER} ${CMAKE_SOURCE_DIR}/tests/plux/case
                 ${CMAKE_BINARY_DIR}/test-plux)
set_tests_properties(plux_piece_runs PROPERTIES TIMEOUT 120)
# An external function library of our own, built beside the player as extfn.u32 (pieces find it
# along their search path; tests/pieces/run-case.sh copies the files a case's "beside" names).
add_library(test_extfn MODULE ${CMAKE_SOURCE_DIR}/tests/plux/extfn.c)
target_include_directories(test_extfn PRIVATE ${CMAKE_SOURCE_DIR}/include)
set_target_properties(test_extfn PROPERTIES PREFIX "" SUFFIX ".u32" OUTPUT_NAME extfn C_STANDARD 11
                                            C_VISIBILITY_PRESET hidden LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
add_dependencies(q5w test_extfn)
