# The decoders live with q5dump.
target_sources(fuzz_q5dump_interact PRIVATE ${CMAKE_SOURCE_DIR}/tools/q5dump/interact_dump.cpp
                                            ${CMAKE_SOURCE_DIR}/tools/q5dump/holder_dump.cpp)
