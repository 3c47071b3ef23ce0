# The movies the tests play, made at build time by q5w_moviegen (tools/build/moviegen) into the
# player's folder (build/.../bin/), where whole-piece cases take them with a "beside" file.
#   name | codec | size | frames | rate | audio | tone [| a further option]
# movie-640.mpg is the benchmark's (bench/movie.cpp): a still scene with a moving part, as most
# movies are.
set(Q5W_TEST_MOVIES
  "movie-mjpeg.avi|mjpeg|160x120|30|15|pcm|660"
  "movie-raw.avi|rawvideo|80x60|12|12|pcm|440"
  "movie-cinepak.avi|cinepak|160x120|10|10|none|0"
  "movie-mpeg1.mpg|mpeg1video|160x120|50|25|mp2|550"
  "movie-mpeg2.mpg|mpeg2video|160x120|25|25|none|0"
  "movie-mjpeg.mov|mjpeg|160x120|20|10|pcm|880"
  "movie-mpeg4.mp4|mpeg4|160x120|20|20|none|0"
  "movie-640.mpg|mpeg1video|640x480|60|30|mp2|440|--still")
set(Q5W_MOVIE_DIR ${CMAKE_BINARY_DIR}/bin)
set(Q5W_MOVIE_FILES)
foreach(m ${Q5W_TEST_MOVIES})
  string(REPLACE "|" ";" f "${m}")
  list(GET f 0 name)
  list(GET f 1 codec)
  list(GET f 2 size)
  list(GET f 3 frames)
  list(GET f 4 rate)
  list(GET f 5 audio)
  list(GET f 6 tone)
  set(extra)
  list(LENGTH f fields)
  if(fields GREATER 7)
    list(GET f 7 extra)
  endif()
  add_custom_command(OUTPUT ${Q5W_MOVIE_DIR}/${name}
    COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0 $<TARGET_FILE:q5w_moviegen> ${Q5W_MOVIE_DIR}/${name}
            --video ${codec} --size ${size} --frames ${frames} --rate ${rate} --audio ${audio} --tone ${tone} ${extra}
    DEPENDS q5w_moviegen VERBATIM)
  list(APPEND Q5W_MOVIE_FILES ${Q5W_MOVIE_DIR}/${name})
endforeach()
# A file that begins as an AVI movie and holds nothing but garbage after that.
add_custom_command(OUTPUT ${Q5W_MOVIE_DIR}/movie-damaged.avi
  COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0 $<TARGET_FILE:q5w_moviegen> ${Q5W_MOVIE_DIR}/movie-damaged.avi
          --video mjpeg --frames 10 --damage
  DEPENDS q5w_moviegen VERBATIM)
list(APPEND Q5W_MOVIE_FILES ${Q5W_MOVIE_DIR}/movie-damaged.avi)
add_custom_target(test_movies ALL DEPENDS ${Q5W_MOVIE_FILES})
