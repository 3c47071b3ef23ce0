# Whole-program runs of q5w on the headless backend, driven by input scripts, playing a piece that
# waits for a key (a run without any piece ends at once with status 1).
# q5w_script_test(<name> <script file> <expected exit code>)
set(Q5W_WAIT_PIECE ${CMAKE_BINARY_DIR}/test-pieces/wait-piece.q5r)
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/test-pieces)
add_test(NAME q5w_pack_wait_piece
         COMMAND $<TARGET_FILE:q5pack> ${CMAKE_SOURCE_DIR}/tests/scripts/wait-piece.yaml -o ${Q5W_WAIT_PIECE})
set_tests_properties(q5w_pack_wait_piece PROPERTIES FIXTURES_SETUP q5w_wait_piece)
function(q5w_script_test name script code)
  add_test(NAME ${name} COMMAND $<TARGET_FILE:q5w> ${Q5W_WAIT_PIECE})
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "Q5W_BACKEND=headless;Q5W_SCRIPT=${script};XDG_CONFIG_HOME=${CMAKE_BINARY_DIR}/test-home/${name}"
    FIXTURES_REQUIRED q5w_wait_piece
    TIMEOUT 60)  # a guard against a hang, not a speed check
  if(NOT code EQUAL 0)
    set_tests_properties(${name} PROPERTIES WILL_FAIL TRUE)
  endif()
endfunction()

# Starts, shows the main window, runs the loop and shuts down in order when the script closes it.
q5w_script_test(q5w_headless_close ${CMAKE_SOURCE_DIR}/tests/scripts/close.txt 0)

# The main window is up and painted while the script runs: a capture taken before the script's
# close exists afterwards (and the run still ends with 0).
set(Q5W_CAPTURE_DIR ${CMAKE_BINARY_DIR}/test-captures)
file(MAKE_DIRECTORY ${Q5W_CAPTURE_DIR})
file(WRITE ${Q5W_CAPTURE_DIR}/capture-then-close.txt "at 50 capture main-window.png\nat 100 close\n")
q5w_script_test(q5w_headless_capture ${Q5W_CAPTURE_DIR}/capture-then-close.txt 0)
set_tests_properties(q5w_headless_capture PROPERTIES FIXTURES_SETUP q5w_capture)
add_test(NAME q5w_headless_capture_written
         COMMAND ${CMAKE_COMMAND} -E sha256sum ${Q5W_CAPTURE_DIR}/main-window.png)
set_tests_properties(q5w_headless_capture_written PROPERTIES FIXTURES_REQUIRED q5w_capture)

# No include points up a layer (the link of the layercheck programs catches calls).
add_test(NAME layers_include_check COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/check-layers)

# What `make run` does, from the project folder with relative paths: pack the demo, show its tree,
# play it headless and leave the capture (the player's current folder moves to the piece's).
add_test(NAME q5w_run_demo COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/run-demo $<TARGET_FILE:q5w>
         WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
set_tests_properties(q5w_run_demo PROPERTIES
  ENVIRONMENT "DISPLAY=;WAYLAND_DISPLAY=;XDG_CONFIG_HOME=${CMAKE_BINARY_DIR}/test-home/q5w_run_demo"
  TIMEOUT 120)
