// Motion paths: points joined by straight segments or by tangent-continuous arcs through runs of
// curve points, in 16.16 fixed point; the point at a fraction of the length and the fraction of a
// point; the timing and the fractions a motion follows.
//
// Owns: the stored path's 32-byte point records and their geometry.
// Promises: every angle is 16.16 radians with the direction of a vector given by atan2(dx, dy);
// products round symmetrically; an arc is only built for a turn above 3428 (about 3 degrees), so
// its sine is never 0; reading a stored path is bounded by its block.
#pragma once

#include <cstdint>
#include <vector>

inline constexpr int32_t kFxOne = 0x10000;
inline constexpr int32_t kFxPi = 205888, kFxHalfPi = 102944, kFxTwoPi = 411776;
inline constexpr int kPathPointBytes = 32;

int32_t fx_mul(int32_t a, int32_t b);  // 16.16 product, rounded symmetrically
int32_t fx_sin(int32_t angle);         // 16.16 sine of a 16.16 angle
int32_t fx_angle(int32_t dx, int32_t dy);  // atan2(dx, dy) in 16.16 radians

struct PathPoint {
  int16_t x = 0, y = 0;
  uint16_t curve = 0;
  int16_t straight = 1;
  int32_t tangent = 0, chord = 0;
  int16_t cx = 0, cy = 0, radius = 0;
  int32_t start = 0, sweep = 0;
  int16_t length = 0;
};

struct MotionPath {
  std::vector<PathPoint> points;
  int32_t total = 0;
  bool dirty = true;
};

void path_add_point(MotionPath* p, int index, int x, int y, bool curve);
void path_build(MotionPath* p);
// The point at fraction t (16.16) of the length; false for an empty path.
bool path_point_at(MotionPath* p, int32_t t, int32_t* x, int32_t* y);
// The stored form: count x 32 bytes (little-endian); a block that is not a whole number of points
// reads as the points it holds.
MotionPath path_from_bytes(const uint8_t* data, uint32_t size);
void path_to_bytes(const MotionPath& p, std::vector<uint8_t>* out);
// Converts a stored path (a property item of `length` bytes) between the byte orders in place:
// length / 32 point records, each a 32-bit point, two u16, three u32, u16, two u32 and a u16 (the
// same description serves both directions); a part record at the end is left as it is. 0.
int32_t motion_path_swap(uint16_t tag, uint8_t* data, uint16_t length, int direction, uint16_t slot);

// The duration of a motion in ms: by time, max(seconds, 0) x 1000; by rate, seconds per inch at
// 72 pixels per inch over `pixels`.
int32_t motion_duration_ms(double seconds, bool by_rate, double pixels);
// The fraction (16.16) of a calculated position: (value - start) / (end - start), 1.0 when start
// and end are equal, then the range rule (0 clamp to 0..1, 1 wrap around, other unlimited).
int32_t motion_fraction(double value, double start, double end, int rule);
