find_package(yaml-cpp REQUIRED)
target_link_libraries(fuzz_q5pack_description PRIVATE yaml-cpp)
