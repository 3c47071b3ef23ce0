# Whole-program runs of q5w on the headless backend, driven by input scripts under tests/scripts/.
# q5w_script_test(<name> <script> <expected exit code>)
function(q5w_script_test name script code)
  add_test(NAME ${name} COMMAND $<TARGET_FILE:q5w>)
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "Q5W_BACKEND=headless;Q5W_SCRIPT=${CMAKE_SOURCE_DIR}/tests/scripts/${script};XDG_CONFIG_HOME=${CMAKE_BINARY_DIR}/test-home/${name}"
    TIMEOUT 60)  # a guard against a hang, not a speed check
  if(NOT code EQUAL 0)
    set_tests_properties(${name} PROPERTIES WILL_FAIL TRUE)
  endif()
endfunction()

# Starts, shows the main window, runs the loop and shuts down in order when the script closes it.
q5w_script_test(q5w_headless_close close.txt 0)
