# The printing tests start a printing system of their own and point libcups at it; the printing
# module, loaded by the first print, shares that libcups.
if(TARGET test_presentation_print)
  target_link_libraries(test_presentation_print PRIVATE Cups::Cups)
endif()
