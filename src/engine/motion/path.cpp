// Path geometry and motion timing in 16.16 fixed point.
#include "engine/motion/path.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "foundation/le_bytes.h"
#include "storage/records/swap.h"

namespace {

// Turns a list of points into a path of straight lines and circular arcs, and finds the pixel at a
// given fraction of its length. Edits only mark the path dirty; path_build then derives angles,
// arcs, lengths and the total, and path_point_at walks those lengths. Code that reads the total
// directly must build first. The last functions convert stored records and turn script values into
// durations and fractions.
constexpr int32_t kStraightTurn = 3428;

int32_t normalise(int32_t a, int32_t centre) {
  // Into (centre - pi, centre + pi].
  int64_t v = a;
  while (v > int64_t(centre) + kFxPi) v -= kFxTwoPi;
  while (v <= int64_t(centre) - kFxPi) v += kFxTwoPi;
  return int32_t(v);
}

// Halves go away from zero, so -0.5 gives -1 as 0.5 gives 1; a plain shift would give 0 for -0.5.
int32_t round_fx(int64_t v) {  // 16.16 to an integer, symmetrically
  return v >= 0 ? int32_t((v + 0x8000) >> 16) : -int32_t((0x8000 - v) >> 16);
}

int32_t distance(const PathPoint& a, const PathPoint& b) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  return int32_t(std::sqrt(dx * dx + dy * dy));
}

int32_t chord_of(const std::vector<PathPoint>& p, int i) { return fx_angle(p[i + 1].x - p[i].x, p[i + 1].y - p[i].y); }

// The seed tangent of a run of n segments from its chords.
int32_t seed_of(const std::vector<int32_t>& chords, int first, int n) {
  if (n < 2) return chords[size_t(first)];
  const int last = first + n;
  // This alternating weighted mean is the start tangent with the smallest sum of squared turns
  // between tangents and chords. For two chords it is (3 * c0 - c1) / 2: chords of 0 and 90
  // degrees give -45, so both segments turn equally.
  int64_t sum = 0;
  int sign = (n % 2) ? 1 : -1;
  for (int k = 0; k < n; ++k) {
    sum += int64_t(sign) * (chords[size_t(last - 1 - k)] >> 6) * (2 + 4 * k);
    sign = -sign;
  }
  return int32_t((sum / n) * 32);
}

void build_run(std::vector<PathPoint>& p, int first, int last) {
  const int n = last - first;
  std::vector<int32_t> chords(p.size(), 0);
  // Each chord is unwrapped to lie within pi of the tangent that enters it, because seed_of
  // averages raw angles. After a chord of 170 degrees, one of -170 becomes 190; left as it was, it
  // would pull the mean far off.
  for (int i = first; i < last; ++i) {
    int32_t a = 0;
    if (i > first) {
      int32_t t = seed_of(chords, first, i - first);
      for (int j = first; j < i - 1; ++j) t = 2 * chords[size_t(j)] - t;
      a = 2 * chords[size_t(i - 1)] - t;
    }
    chords[size_t(i)] = normalise(chord_of(p, i), a);
  }
  int32_t t = seed_of(chords, first, n);
  for (int i = first; i < last; ++i) {
    PathPoint& s = p[size_t(i)];
    s.tangent = t;
    s.chord = chords[size_t(i)];
    const int32_t d = distance(s, p[size_t(i + 1)]);
    const int32_t turn = normalise(t - s.chord, 0);
    // At about 0.052 radians or less the arc's radius would be over nine times the chord, so a
    // straight line stands in.
    if (std::abs(turn) > kStraightTurn) {
      // Signed radius, chord / (2 * sin(turn)); its sign tells on which side the centre lies. A
      // 100 pixel chord along +x with tangent 0 has a turn of -pi/2, so a is -50, the sweep pi and
      // the length 157.
      const int64_t a = (int64_t(d) * 0x8000 * 65536) / fx_sin(turn);  // 16.16
      const int64_t r = a < 0 ? -a : a;
      s.straight = 0;
      s.radius = int16_t(std::clamp<int64_t>(round_fx(r), 0, 32767));
      s.cx = int16_t(s.x - round_fx((a * fx_sin(t + kFxHalfPi)) >> 16));
      s.cy = int16_t(s.y + round_fx((a * fx_sin(t)) >> 16));
      s.start = a > 0 ? t + kFxHalfPi : t - kFxHalfPi;
      int64_t sweep = -2 * int64_t(turn);
      if (sweep > 411774 && sweep != kFxTwoPi) sweep -= 823552;
      if (sweep < -kFxTwoPi) sweep += 823552;
      s.sweep = int32_t(sweep);
      s.length = int16_t(std::clamp<int64_t>(round_fx(int64_t(s.radius) * std::llabs(sweep)), 0, 32767));
    } else {
      s.straight = 1;
      s.length = int16_t(std::min<int32_t>(d, 32767));
    }
    // An arc meets its chord at equal angles at both ends, so the mirrored tangent starts the next
    // segment without a corner.
    t = 2 * s.chord - t;
  }
}

}  // namespace

int32_t fx_mul(int32_t a, int32_t b) { return round_fx(int64_t(a) * b); }

int32_t fx_sin(int32_t angle) { return int32_t(std::lround(std::sin(angle / 65536.0) * 65536.0)); }

// The swapped atan2 arguments make 0 point along +y and pi/2 along +x; hence sine gives x and
// cosine gives y in the arc code.
int32_t fx_angle(int32_t dx, int32_t dy) { return int32_t(std::lround(std::atan2(double(dx), double(dy)) * 65536.0)); }

void path_add_point(MotionPath* p, int index, int x, int y, bool curve) {
  PathPoint pt;
  pt.x = int16_t(x);
  pt.y = int16_t(y);
  pt.curve = curve ? 1 : 0;
  index = std::clamp(index, 0, int(p->points.size()));
  p->points.insert(p->points.begin() + index, pt);
  p->dirty = true;
}

void path_build(MotionPath* p) {
  std::vector<PathPoint>& pts = p->points;
  const int n = int(pts.size());
  int i = 0;
  while (i < n - 1) {
    // A run goes on through curve points and ends at the first plain one: flags 0,1,1,0,0 give one
    // run over points 0 to 3, then a straight segment.
    const bool run = pts[size_t(i)].curve || pts[size_t(i + 1)].curve;
    if (!run) {
      PathPoint& s = pts[size_t(i)];
      s.straight = 1;
      s.chord = s.tangent = chord_of(pts, i);
      s.length = int16_t(std::min<int32_t>(distance(s, pts[size_t(i + 1)]), 32767));
      ++i;
      continue;
    }
    int last = i + 1;
    while (last < n - 1 && pts[size_t(last)].curve) ++last;
    build_run(pts, i, last);
    i = last;
  }
  if (n) pts[size_t(n - 1)].length = 0;
  int32_t total = 0;
  for (const PathPoint& s : pts) total += s.length;
  p->total = total;
  p->dirty = false;
}

bool path_point_at(MotionPath* p, int32_t t, int32_t* x, int32_t* y) {
  if (p->points.empty()) return false;
  if (p->dirty) path_build(p);
  const PathPoint& end = p->points.back();
  *x = end.x;
  *y = end.y;
  if (p->points.size() == 1) return true;
  int32_t d = round_fx(int64_t(t) * p->total);
  if (d < 0) {
    *x = p->points[0].x;
    *y = p->points[0].y;
    return true;
  }
  for (size_t i = 0; i + 1 < p->points.size(); ++i) {
    const PathPoint& s = p->points[i];
    // A distance on a joint belongs to the next segment, which also skips empty ones; the last
    // segment keeps its own end. With lengths 100 and 50, fraction 0.8 is 120 pixels, so 20 into
    // the second.
    if (d > s.length || (d == s.length && i + 2 < p->points.size())) {
      d -= s.length;
      continue;
    }
    const int32_t g = s.length ? int32_t((int64_t(d) << 16) / s.length) : kFxOne;
    const PathPoint& e = p->points[i + 1];
    if (s.straight) {
      *x = s.x + round_fx(int64_t(g) * (e.x - s.x));
      *y = s.y + round_fx(int64_t(g) * (e.y - s.y));
    } else {
      const int32_t th = s.start + fx_mul(g, s.sweep);
      *x = s.cx + round_fx(int64_t(s.radius) * fx_sin(th));
      *y = s.cy + round_fx(int64_t(s.radius) * fx_sin(th + kFxHalfPi));
    }
    return true;
  }
  return true;
}

int32_t motion_path_swap(uint16_t, uint8_t* data, uint16_t length, int, uint16_t) {
  static constexpr uint8_t kPoint[] = {4, 2, 2, 4, 4, 4, 2, 4, 4, 2, 0};
  static_assert(kPathPointBytes == 32);
  if (data && length >= kPathPointBytes) swap_records(data, kPoint, length / kPathPointBytes);
  return 0;
}

MotionPath path_from_bytes(const uint8_t* data, uint32_t size) {
  MotionPath p;
  // Only whole records are read; null data gives an empty path.
  for (uint32_t at = 0; data && at + kPathPointBytes <= size; at += kPathPointBytes) {
    const uint8_t* q = data + at;
    PathPoint s;
    s.x = le::i16(q);
    s.y = le::i16(q + 2);
    s.curve = le::u16(q + 4);
    s.straight = le::i16(q + 6);
    s.tangent = le::i32(q + 8);
    s.chord = le::i32(q + 12);
    s.cx = le::i16(q + 16);
    s.cy = le::i16(q + 18);
    s.radius = le::i16(q + 20);
    s.start = le::i32(q + 22);
    s.sweep = le::i32(q + 26);
    s.length = le::i16(q + 30);
    p.points.push_back(s);
  }
  // Forces a rebuild at first use, so stored lengths and arcs are not relied on.
  p.dirty = true;
  return p;
}

// Offsets must match path_from_bytes. Nothing is built here: a dirty path is written with the
// derived values it holds.
void path_to_bytes(const MotionPath& p, std::vector<uint8_t>* out) {
  out->assign(p.points.size() * kPathPointBytes, 0);
  for (size_t i = 0; i < p.points.size(); ++i) {
    uint8_t* q = out->data() + i * kPathPointBytes;
    const PathPoint& s = p.points[i];
    le::put16(q, uint16_t(s.x));
    le::put16(q + 2, uint16_t(s.y));
    le::put16(q + 4, s.curve);
    le::put16(q + 6, uint16_t(s.straight));
    le::put32(q + 8, uint32_t(s.tangent));
    le::put32(q + 12, uint32_t(s.chord));
    le::put16(q + 16, uint16_t(s.cx));
    le::put16(q + 18, uint16_t(s.cy));
    le::put16(q + 20, uint16_t(s.radius));
    le::put32(q + 22, uint32_t(s.start));
    le::put32(q + 26, uint32_t(s.sweep));
    le::put16(q + 30, uint16_t(s.length));
  }
}

int32_t motion_duration_ms(double seconds, bool by_rate, double pixels) {
  // By rate, the time is per 72 pixels: 2 seconds over 144 pixels give 4000 ms.
  double ms = by_rate ? seconds * pixels * 13.888888888888889 : std::max(seconds, 0.0) * 1000.0;
  // Written this way round so that NaN gives 0 too.
  if (!(ms > 0)) return 0;
  return ms >= 2147483647.0 ? 2147483647 : int32_t(std::lround(ms));
}

int32_t motion_fraction(double value, double start, double end, int rule) {
  double f = end == start ? 1.0 : (value - start) / (end - start);
  // For 25 in a range of 0 to 10, rule 0 gives 1, rule 1 wraps to 0.5 and other rules keep 2.5.
  // Under rule 1 exactly 1 stays 1, but 2 wraps to 0.
  if (rule == 0) f = std::clamp(f, 0.0, 1.0);
  else if (rule == 1 && (f < 0 || f > 1)) f = f - std::floor(f);
  // Keeps the 16.16 result within int32_t.
  f = std::clamp(f, -32767.0, 32767.0);
  return int32_t(std::lround(f * 65536.0));
}
