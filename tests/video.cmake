# A video driver of our own (tests/video/fakevideo.c) and one without its entry point, built as
# ".vdr" modules beside the test programs, and a player of its own (build/video-player/: links to
# q5w and q5pack, the driver and a settings file that selects its devices) for whole-piece cases.
function(q5w_test_vdr target file folder)
  add_library(${target} MODULE ${CMAKE_SOURCE_DIR}/tests/video/fakevideo.c)
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/include)
  set_target_properties(${target} PROPERTIES PREFIX "" SUFFIX ".vdr" OUTPUT_NAME ${file} C_STANDARD 11
                                             C_VISIBILITY_PRESET hidden LIBRARY_OUTPUT_DIRECTORY ${folder})
  if(ARGN)
    target_compile_definitions(${target} PRIVATE ${ARGN})
  endif()
endfunction()
set(Q5W_VIDEO_DRIVERS ${CMAKE_BINARY_DIR}/video-drivers)
q5w_test_vdr(video_fake fakevid ${Q5W_VIDEO_DRIVERS})
q5w_test_vdr(video_noentry noentry ${Q5W_VIDEO_DRIVERS} FAKE_NO_ENTRY)
set(Q5W_VIDEO_PLAYER ${CMAKE_BINARY_DIR}/video-player)
q5w_test_vdr(video_fake_player fakevid ${Q5W_VIDEO_PLAYER})
file(MAKE_DIRECTORY ${Q5W_VIDEO_PLAYER})
file(WRITE ${Q5W_VIDEO_PLAYER}/Q5W.INI
     "[Video]\nPort=COM2\nPlayer=Fake Player\nOverlay=Fake Overlay\nPlayerDriver32=fakevid.vdr\nOverlayDriver32=fakevid.vdr\n")
q5w_case_player(video_player ${Q5W_VIDEO_PLAYER} video_fake_player)
q5w_player_case(piece_video_fake_driver ${Q5W_VIDEO_PLAYER} ${CMAKE_SOURCE_DIR}/tests/video/case ${CMAKE_BINARY_DIR}/test-video-case)
q5w_player_case(piece_video_follows_object ${Q5W_VIDEO_PLAYER} ${CMAKE_SOURCE_DIR}/tests/video/follow
                ${CMAKE_BINARY_DIR}/test-video-follow)
q5w_player_case(piece_video_resume ${Q5W_VIDEO_PLAYER} ${CMAKE_SOURCE_DIR}/tests/video/resume
                ${CMAKE_BINARY_DIR}/test-video-resume)
if(TARGET test_shell_video)
  add_dependencies(test_shell_video video_fake video_noentry)
endif()
