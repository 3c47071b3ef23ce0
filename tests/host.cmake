# The player on the real SDL backend under an Xvfb server the test starts itself (skipped only when
# no Xvfb server can start). The X libraries keep allocations to the end: leaks are not checked.
add_test(NAME q5w_sdl_host_windows
         COMMAND bash ${CMAKE_SOURCE_DIR}/tests/host/sdl-xvfb.sh $<TARGET_FILE_DIR:q5w> ${CMAKE_BINARY_DIR}/test-host)
set_tests_properties(q5w_sdl_host_windows PROPERTIES
  ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0;SDL_VIDEODRIVER=x11"
  SKIP_RETURN_CODE 77
  DEPENDS q5w_pack_wait_piece
  TIMEOUT 120)  # a guard against a hang, not a speed check

# The X error handling of the SDL backend, on an Xvfb server the test starts itself (skipped when
# none can start); the X and D-Bus libraries keep allocations to the end.
set_tests_properties(test_platform_x11 PROPERTIES ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0")
