find_package(yaml-cpp REQUIRED)
target_link_libraries(fuzz_q5pack_description PRIVATE yaml-cpp)
# The picture, text, font-map and event-selection readers of q5pack live in files of their own.
target_sources(fuzz_q5pack_description PRIVATE ${CMAKE_SOURCE_DIR}/tools/q5pack/picture_yaml.cpp
                                              ${CMAKE_SOURCE_DIR}/tools/q5pack/text_yaml.cpp
                                              ${CMAKE_SOURCE_DIR}/tools/q5pack/fontmap_yaml.cpp
                                              ${CMAKE_SOURCE_DIR}/tools/q5pack/interact_yaml.cpp)
