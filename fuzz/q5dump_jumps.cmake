# The decoders live in q5dump's own file.
target_sources(fuzz_q5dump_jumps PRIVATE ${CMAKE_SOURCE_DIR}/tools/q5dump/jump_dump.cpp)
