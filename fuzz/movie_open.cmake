# Seeds: tiny movies of every container and codec, made by the movie generator into the work
# corpus (movies are never kept in the source tree).
set(movie_seed_dir ${CMAKE_BINARY_DIR}/fuzz-corpus/movie_open)
set(movie_seeds)
foreach(s "seed-mjpeg.avi|mjpeg|none" "seed-raw.avi|rawvideo|none" "seed-cinepak.avi|cinepak|none"
          "seed-mpeg1.mpg|mpeg1video|mp2" "seed-mjpeg.mov|mjpeg|pcm" "seed-mpeg4.mp4|mpeg4|none")
  string(REPLACE "|" ";" f "${s}")
  list(GET f 0 name)
  list(GET f 1 codec)
  list(GET f 2 audio)
  add_custom_command(OUTPUT ${movie_seed_dir}/${name}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${movie_seed_dir}
    COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0 $<TARGET_FILE:q5w_moviegen> ${movie_seed_dir}/${name}
            --video ${codec} --size 32x24 --frames 3 --rate 30 --audio ${audio} --tone 440
    DEPENDS q5w_moviegen VERBATIM)
  list(APPEND movie_seeds ${movie_seed_dir}/${name})
endforeach()
add_custom_target(fuzz_movie_open_seeds DEPENDS ${movie_seeds})
add_dependencies(fuzz_movie_open fuzz_movie_open_seeds)
