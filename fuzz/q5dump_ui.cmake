# The decoders live with q5dump.
target_sources(fuzz_q5dump_ui PRIVATE ${CMAKE_SOURCE_DIR}/tools/q5dump/ui_dump.cpp)
