// The movie icon: its movie shown as the icon's display object, either an internal frame movie
// (node data 28, drawn by the frame movie renderer on the object's own frame clock) or an
// external movie file (node data 33, the file named by expression 1700) played by an external
// movie driver; the play modes, the frame range and rate, pausing, seeking, preloading, the
// watched movie expressions and the movie rows of the system variables and media functions.
//
// Owns: the movie states (the object's class data holds a number into their table, never a
// pointer), the two movie display classes, the frame task that gives every running movie its
// idle step, and the once-a-run report of a movie no driver can open.
// Promises:
// - a movie whose range runs backwards (end before start, xor a negative rate) plays from start
//   down to end; the rate is capped at 240 frames a second; a rate of 0 without a rate expression
//   takes the stored default rate;
// - pausing and resuming never divide by a zero speed; resuming keeps the current frame;
// - a driver's frame count, rate and rectangle are checked before use: a frame count below 1, a
//   rate that is not a finite number of at most 240 (more plays as 240; negative as 0), or a size
//   that is negative or above 16384 pixels refuses the movie as a driver failure;
// - a movie file neither where the piece names it nor along the search path is asked of the user
//   (the open-file dialog "Where is movie NAME?" with the drivers' filters and "All files");
//   cancelled, it leaves no movie and no message; a file no driver opens shows message 101 once
//   a run (its second button silences it) and the flow goes on;
// - one external movie at a time that uses the palette holds the palette's force-background
//   count (its driver is told with selector 25) and gives it back when it is erased;
// - a movie shown when the run was saved is opened again from its icon when the run resumes;
// - modes 3 and 4 follow the object's motion: the movie stands (finished) while nothing moves its
//   object, plays while a motion moves it (mode 4: its range the count of times spread over the
//   motion, an external one at the rate that takes) and finishes when the motion ends (mode 4 on
//   its last frame); a motion that moves it again plays it again;
// - without a presentation window a movie is finished at once.
#pragma once

#include <cstdint>

// What the movie needs of the flow kernel, which lies beside the presentation; the shell installs
// it.
struct MovieKernel {
  int32_t (*current_icon)() = nullptr;
  void (*hold)() = nullptr;                 // the flow waits for the movie (kernel state 2)
  void (*release)(int32_t icon) = nullptr;  // the waiting icon lets the flow go on
  int (*next_seq)(int32_t icon) = nullptr;  // the next display sequence number, given to the icon
};
void movie_set_kernel(const MovieKernel& k);

// Start-up: the watch action of movies, the media functions and variables for movie icons and
// DisplayIcon's movie form. Call after the sound has installed its own.
void movie_icons_init();
// Quit: every movie state is dropped (their objects draw nothing afterwards).
void movie_icons_term();

// The icon's enter message: starts the movie; the flow waits while a movie of concurrency 0 plays.
int32_t movie_icon_exec(int32_t icon);
// 3 running, 4 finished at once, 1 the file is missing, 2 no driver opens it, 5 the movie data
// cannot be read.
int movie_start(int32_t icon);
bool movie_play(int32_t icon);
bool movie_pause(int32_t icon, bool pause);
bool movie_seek(int32_t icon, int32_t frame);
int32_t movie_position(int32_t icon);
bool movie_playing(int32_t icon);
int32_t movie_length(int32_t icon);
int32_t movie_rate(int32_t icon);
// Preload (opens the external movie ahead of play; true when it is listed) and Unload (-1: every
// listed movie no running movie uses).
bool external_movie_preload(int32_t icon);
void external_movie_release(int32_t icon);
// GetMovieInstance: the driver's instance number for the icon's listed or running movie; 0.
int32_t external_movie_instance_position(int32_t icon);

// The frame a running movie shows now (0-based), -1 without one (for tests).
int32_t movie_current_frame(int32_t icon);
