find_package(yaml-cpp REQUIRED)
target_link_libraries(q5pack PRIVATE yaml-cpp)
