find_package(yaml-cpp REQUIRED)
target_link_libraries(fuzz_q5pack_description PRIVATE yaml-cpp)
# The picture reader of q5pack lives in a file of its own.
target_sources(fuzz_q5pack_description PRIVATE ${CMAKE_SOURCE_DIR}/tools/q5pack/picture_yaml.cpp)
