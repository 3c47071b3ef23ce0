# Whole-program runs of the program's own user interface on the headless backend.
set(Q5W_UI_CAPTURE_DIR ${CMAKE_BINARY_DIR}/test-captures/ui)
file(MAKE_DIRECTORY ${Q5W_UI_CAPTURE_DIR})
configure_file(${CMAKE_SOURCE_DIR}/tests/scripts/about-box.txt ${Q5W_UI_CAPTURE_DIR}/about-box.txt COPYONLY)
# The system menu's About command shows the about box, which a key closes; the run ends with 0.
q5w_script_test(q5w_headless_about_box ${Q5W_UI_CAPTURE_DIR}/about-box.txt 0)
set_tests_properties(q5w_headless_about_box PROPERTIES FIXTURES_SETUP q5w_about_box)
add_test(NAME q5w_headless_about_box_shown COMMAND ${CMAKE_COMMAND} -E sha256sum ${Q5W_UI_CAPTURE_DIR}/about-box.png
         ${Q5W_UI_CAPTURE_DIR}/about-menu.png)
set_tests_properties(q5w_headless_about_box_shown PROPERTIES FIXTURES_REQUIRED q5w_about_box)

# Started without a piece, the player asks for one with its open-file dialog; the piece typed
# there opens and plays (its title becomes the window's), then the run closes with 0.
string(REPLACE "/" "\\\\" Q5W_UI_PIECE_TYPED "C:${Q5W_WAIT_PIECE}")
file(WRITE ${Q5W_UI_CAPTURE_DIR}/open-dialog.txt
     "at 300 capture open-dialog.png\nat 400 text \"${Q5W_UI_PIECE_TYPED}\"\nat 500 key Return\n"
     "at 1500 capture opened.png\nat 2000 close\n")
add_test(NAME q5w_headless_open_dialog COMMAND $<TARGET_FILE:q5w>)
set_tests_properties(q5w_headless_open_dialog PROPERTIES
  ENVIRONMENT "Q5W_BACKEND=headless;Q5W_SCRIPT=${Q5W_UI_CAPTURE_DIR}/open-dialog.txt;XDG_CONFIG_HOME=${CMAKE_BINARY_DIR}/test-home/q5w_headless_open_dialog"
  FIXTURES_REQUIRED q5w_wait_piece FIXTURES_SETUP q5w_open_dialog TIMEOUT 60)
add_test(NAME q5w_headless_open_dialog_shown
         COMMAND ${CMAKE_COMMAND} -E sha256sum ${Q5W_UI_CAPTURE_DIR}/open-dialog.png ${Q5W_UI_CAPTURE_DIR}/opened.png)
set_tests_properties(q5w_headless_open_dialog_shown PROPERTIES FIXTURES_REQUIRED q5w_open_dialog)
