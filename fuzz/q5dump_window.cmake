# The decoders live with q5dump.
target_sources(fuzz_q5dump_window PRIVATE ${CMAKE_SOURCE_DIR}/tools/q5dump/window_dump.cpp)
