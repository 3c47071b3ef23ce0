// Geometry and fixed-point math.
//
// Owns: small integer geometry on points and rects in window pixels (right and bottom
// exclusive), the eight resize handles (1 top-left, clockwise to 8 left), mapping between frames
// with mirror flags, distances and the foot of a perpendicular, and 16.16 fixed-point
// arithmetic with angles in 16.16 radians (one turn 411776).
// Promises: all divisions truncate toward zero; fixed-point results saturate instead of
// wrapping (0x7FFFFFFF / 0x80000001 for conversions, 0x7FFFFFFF magnitudes for mul and div);
// intermediate products are formed in 64 bits so no operation overflows.
#pragma once

#include <cstdint>

#include "platform/win32/types.h"

using Fixed = int32_t;

inline constexpr Fixed kFixedOne = 0x10000;
inline constexpr Fixed kFixedTurn = 411776;     // 0x64880
inline constexpr Fixed kFixedHalfTurn = 205888;  // 0x32440
inline constexpr Fixed kFixedQuarter = 102944;   // 0x19220

// 65536 x sin(i / 16) for i = 0..25.
inline constexpr uint16_t kSineTable[26] = {0,     4093,  8170,  12216, 16213, 20148, 24004,
                                            27766, 31419, 34950, 38344, 41589, 44671, 47579,
                                            50301, 52827, 55146, 57250, 59130, 60780, 62192,
                                            63361, 64283, 64953, 65370, 65532};

// The range of a drawing coordinate: the drawing layer saturates its sums to +-2^30, and a
// coordinate that comes from outside (a piece's calculation, a stored shape) is clamped to it
// before anything is added to it, so no sum of a few coordinates and sizes overflows.
inline constexpr int32_t kCoordLimit = 1 << 30;
constexpr int32_t coord_clamp(int64_t v) {
  return int32_t(v < -kCoordLimit ? -kCoordLimit : v > kCoordLimit ? kCoordLimit : v);
}

void rect_offset(RECT* r, int32_t dx, int32_t dy);
void rect_set_origin(RECT* r, int32_t x, int32_t y);
void rect_move_to(int32_t x, int32_t y, RECT* r);
void rect_center(const RECT* r, POINT* out);
void rect_center_on(const POINT* p, RECT* r);
void rect_from_points(int32_t x1, int32_t y1, int32_t x2, int32_t y2, RECT* out);
bool rect_is_empty(const RECT* r);
bool rect_touches(const RECT* a, const RECT* b);
RECT rect_clip_to(const RECT* bounds, const RECT* r);
void rect_keep_inside(RECT* r, const RECT* bounds);
void rect_map_between(RECT* r, const RECT* from, const RECT* to, uint32_t flags);
void point_map_between(POINT* p, const RECT* from, const RECT* to, uint32_t flags);
int rect_handle_opposite(int handle);
POINT rect_handle_point(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int handle);
int rect_corner_code(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
uint32_t rect_handle_flips(int32_t x, int32_t y, int handle, int32_t px, int32_t py);
int32_t distance_squared(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
int32_t point_distance(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
POINT point_foot_on_line(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t px, int32_t py);

int32_t int_sqrt(int64_t n);
Fixed fixed_from_double(double x);
Fixed fixed_atan2(int32_t a, int32_t b);
Fixed fixed_angle_of_points(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
Fixed fixed_angle_near(Fixed angle, Fixed reference);
Fixed fixed_mul(Fixed a, Fixed b);
Fixed fixed_div(Fixed a, Fixed b);
Fixed fixed_sin(Fixed angle);
