// Frame metrics of the small tool windows (windoids) and the video window.
//
// Owns: the border width the system reports for non-client frames, and the frame width and
// height a windoid adds around its client area: border + 2 and border + 3 on the new shell,
// 1 on the old one.
#pragma once

#include <cstdint>

int32_t nonclient_border_width();
int32_t windoid_frame_width();
int32_t windoid_frame_height();
