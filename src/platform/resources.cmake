# The program's resources: every *.txt under resources/ is compiled by q5w_rescomp into one
# generated source, built into the library q5w_resources that links into every program.
file(GLOB_RECURSE Q5W_RESOURCE_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/resources/*.txt)
# Binary files named by the sources (bitmaps, RCDATA, ...) are dependencies too.
file(GLOB_RECURSE Q5W_RESOURCE_ALL_FILES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/resources/*)
list(SORT Q5W_RESOURCE_SOURCES)
set(Q5W_RESOURCE_OUTPUT ${Q5W_GENERATED}/q5w_resources.cpp)
add_custom_command(
  OUTPUT ${Q5W_RESOURCE_OUTPUT}
  COMMAND $<TARGET_FILE:q5w_rescomp> -o ${Q5W_RESOURCE_OUTPUT} ${Q5W_RESOURCE_SOURCES}
  DEPENDS q5w_rescomp ${Q5W_RESOURCE_ALL_FILES}
  COMMENT "Compiling resources"
  VERBATIM)
add_library(q5w_resources STATIC ${Q5W_RESOURCE_OUTPUT})
target_include_directories(q5w_resources PUBLIC ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/include ${Q5W_GENERATED})
