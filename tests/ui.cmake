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
