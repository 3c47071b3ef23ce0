// The display icon's executor, joined to the engine's executor table at start-up.
#pragma once

void display_executor_install();
// The movie icon's executor for internal frame movies (movie_exec.cpp).
void movie_executor_install();
void sound_executor_install();
// The video icon's executor, poll task, engine module and functions (after the sound's).
void video_executor_install();
