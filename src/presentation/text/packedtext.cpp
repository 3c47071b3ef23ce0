// The packed text format: writer, reader, upgrade and byte-order conversion.
#include "presentation/text/packedtext.h"
#include "presentation/display/mediaobj.h"
#include "presentation/display/oleobj.h"

#include <algorithm>
#include <cstring>

#include "foundation/errcodes.h"
#include "foundation/services.h"
#include "presentation/display/exwind.h"
#include "presentation/text/charmap.h"
#include "presentation/text/fonts.h"
#include "presentation/text/styles.h"
#include "presentation/text/textscroll.h"
#include "presentation/text/textobj.h"

namespace {
// Turns an editable text into a flat little-endian record and back, and reverses such records
// between byte orders. Writing appends the sections after a blank header and fills in their
// lengths last. Reading measures the sections, refuses a malformed record before touching the
// object, then fits ranges, runs and lines around the insertion point and puts the text bytes in
// after them. The upgrade and the conversion work in place on the stored bytes and share the
// section measuring, which needs the header in the program's own order.
constexpr uint32_t kGroupClassText = 4;
// Header offsets of the section lengths. Their order is not that of the section bodies, which
// follow the header as runs, lines, ranges, reserved and text.
constexpr uint32_t kOffRuns = 26, kOffText = 38, kOffLines = 60, kOffRanges = 64, kOffReserved = 68;

// Built from single bytes, so a field may lie at an odd address, as it does after an odd-length
// section.
uint16_t rd16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
int16_t rds(const uint8_t* p) { return static_cast<int16_t>(rd16(p)); }
uint32_t rd32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
void wr16(uint8_t* p, int v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
void wr32(uint8_t* p, uint32_t v) {
  wr16(p, int(v & 0xFFFF));
  wr16(p + 2, int(v >> 16));
}
void put16(std::vector<uint8_t>* b, int v) {
  b->push_back(uint8_t(v));
  b->push_back(uint8_t(v >> 8));
}
void put32(std::vector<uint8_t>* b, uint32_t v) {
  put16(b, int(v & 0xFFFF));
  put16(b, int(v >> 16));
}
void rev16(uint8_t* p) { std::swap(p[0], p[1]); }
void rev32(uint8_t* p) {
  std::swap(p[0], p[3]);
  std::swap(p[1], p[2]);
}
int16_t i16(int v) { return static_cast<int16_t>(v); }

// The five section lengths and where each starts; ok when they all fit the record.
struct Sections {
  uint32_t len[5]{};
  uint32_t at[5]{};
  bool ok = false;
};
// Adds the lengths up from the end of the header. In a 100-byte record with 10 bytes of runs and
// 16 of lines, the runs start at 76, the lines at 86, and the ranges would start at 102, so that
// start is cut to 100 and ok stays false.
Sections sections(const uint8_t* r, uint32_t size) {
  Sections s;
  if (size < kPackedHeaderSize) return s;
  s.len[0] = rd32(r + kOffRuns);
  s.len[1] = rd32(r + kOffLines);
  s.len[2] = rd32(r + kOffRanges);
  s.len[3] = rd32(r + kOffReserved);
  s.len[4] = rd32(r + kOffText);
  // 64 bits wide, because five 32-bit lengths from a damaged record could wrap round and seem to
  // fit.
  uint64_t at = kPackedHeaderSize;
  for (int i = 0; i < 5; ++i) {
    s.at[i] = static_cast<uint32_t>(std::min<uint64_t>(at, size));
    at += s.len[i];
  }
  // Bytes left over at the end are accepted; the writer adds one to even out an odd record.
  s.ok = at <= size;
  return s;
}

// The style a record's style number names in the object's table: numbers outside a loaded table
// fall back to the table's default style.
int16_t checked_style(int style, int table) {
  // An empty table cannot judge a number, so the number passes unchanged. With 5 styles and
  // default 2, style 9 becomes 2; were the default itself out of range, it would become 1.
  const int n = style_count(table);
  if (n <= 0 || (style >= 1 && style <= n)) return i16(style);
  const int d = style_default(table);
  return i16(d >= 1 && d <= n ? d : 1);
}

// The style that combines every style of the typing set.
int typing_style(EditRecord* e) {
  // With no typing styles the first run's style serves, or style 2 when there are no runs.
  if (e->typing_styles.empty()) return e->runs.empty() ? 2 : e->runs[0].style;
  if (e->typing_styles.size() == 1) return e->typing_styles[0];
  const int slot = e->style_table;
  const int s = style_new(0, slot);
  // No free style number is left: the last style of the set stands in for the combination.
  if (s <= 0) return e->typing_styles.back();
  // Style 1 goes in first as the base, then the typing styles in their order, so a later one
  // overrides an earlier one wherever both define an attribute.
  style_copy_defined(1, s, slot);
  style_merge_set(e->typing_styles, s, slot);
  // An equal permanent style is reused and the new one freed, so repeated packing does not fill
  // the table with copies.
  const int same = style_find_equal(s, slot);
  if (same > 0 && same != s) {
    style_free(s, slot);
    return same;
  }
  return s;
}
}  // namespace

// ---- writing --------------------------------------------------------------------------------------
std::vector<uint8_t> text_pack(EditRecord* e, int start, int end, int platform) {
  std::vector<uint8_t> b;
  if (!e) return b;
  const int len = e->text_length();
  if (start < 0) start = 0;
  start = std::min(start, len);
  end = std::clamp(end, start, len);
  b.reserve(size_t(kPackedHeaderSize) + size_t(end - start) + 14 * e->lines.size() + 8 * e->runs.size() + 16);
  // Zeroing the whole header lets the fields not written below, such as the scroll words of an
  // object without a scroll bar, read back as 0.
  b.assign(kPackedHeaderSize, 0);
  uint8_t* h = b.data();
  wr32(h + 0, kPackedVersion);
  // The view rectangle lands at offset 4 and the layout rectangle at 12, each as left, top, right,
  // bottom.
  const RECT* rects[2] = {&e->view_rect, &e->layout_rect};
  for (int k = 0; k < 2; ++k) {
    wr16(h + 4 + 8 * k, rects[k]->left);
    wr16(h + 6 + 8 * k, rects[k]->top);
    wr16(h + 8 + 8 * k, rects[k]->right);
    wr16(h + 10 + 8 * k, rects[k]->bottom);
  }
  wr16(h + 22, e->line_spacing);
  wr16(h + 24, e->draw_mode);
  wr32(h + 42, e->background_color);
  wr16(h + 48, e->frame_style);
  if (e->has_scroll) {
    wr16(h + 50, e->scroll.overflow);
    // This word tells the reader that a scroll bar exists; while it is 0 the reader ignores the
    // two beside it.
    wr16(h + 52, 1);
    wr16(h + 54, e->scroll.position);
  }
  wr16(h + 56, e->scrolling);
  h[72] = uint8_t(platform);
  // Bit 0: no character needs mapping (no high byte other than a double-byte character's); only a
  // character map can say so, so without one the bit stays clear and a reader maps as it must.
  const bool plain =
      charmap_exists() && charmap_count_high(e->text.data() + start, size_t(end - start)) == 0;
  h[73] = uint8_t((plain ? 1 : 0) | (e->keep_metrics ? 2 : 0));
  wr16(h + 74, e->plugin_render);

  // Runs.
  const size_t runs_at = b.size();
  // The run section opens with its entry size, 8, which the reader insists on.
  put16(&b, 8);
  // An empty text with a pending typing style is stored as one run of the combined style, so the
  // style survives without characters.
  if (start == end && start == 0 && e->typing_style_pending) {
    put16(&b, 0), put16(&b, 0), put16(&b, typing_style(e)), put16(&b, 0);
  } else {
    // Starts at the run that holds the start and also takes one beginning exactly at the end.
    // Packing [10, 20) with runs at 0, 8, 15 and 20 writes starts 0, 5 and 10.
    for (size_t k = size_t(edit_run_at(e, start)); k < e->runs.size() && e->runs[k].first <= end; ++k) {
      const TextRun& r = e->runs[k];
      put16(&b, std::max(r.first - start, 0));
      put16(&b, int(r.shift & 0xFFFF));
      put16(&b, r.style);
      put16(&b, r.flags);
    }
  }
  const uint32_t runs_len = uint32_t(b.size() - runs_at);
  // Lines: only for the whole text.
  const size_t lines_at = b.size();
  // Line starts count from the beginning of the whole text, so a part goes without them, and a new
  // object read from it is laid out afresh.
  if (start == 0 && end == len) {
    for (const TextLine& l : e->lines) put16(&b, l.first), put16(&b, l.top), put16(&b, l.left), put16(&b, l.baseline);
  }
  const uint32_t lines_len = uint32_t(b.size() - lines_at);
  // Ranges overlapping the packed range, clipped and made relative.
  const size_t ranges_at = b.size();
  // With no text to cover, the pending typing styles travel as empty style ranges; the reader adds
  // them to the typing set when the text section is empty.
  if (start == end) {
    if (e->typing_style_pending)
      for (int s : e->typing_styles) put16(&b, 0), put16(&b, 0), put32(&b, uint32_t(s)), b.push_back(kRangeStyle), b.push_back(0);
  } else {
    for (const TextRange& r : e->ranges) {
      // Ranges that only touch an end are left out. For [10, 20), a range 5 to 12 is stored as 0
      // to 2, and one from 20 to 25 is skipped.
      if (!(r.end > start && r.start < end)) continue;
      put16(&b, std::max<int>(r.start, start) - start);
      put16(&b, std::min<int>(r.end, end) - start);
      put32(&b, r.value);
      b.push_back(r.kind);
      b.push_back(r.reserved);
    }
  }
  const uint32_t ranges_len = uint32_t(b.size() - ranges_at);
  b.insert(b.end(), e->text.begin() + start, e->text.begin() + end);
  // Appending may have moved the buffer, so the header pointer is taken again before the lengths
  // go in.
  h = b.data();
  wr32(h + kOffRuns, runs_len);
  wr32(h + kOffLines, lines_len);
  wr32(h + kOffRanges, ranges_len);
  wr32(h + kOffReserved, 0);
  wr32(h + kOffText, uint32_t(end - start));
  // The padding byte belongs to no section and is not counted in a length.
  if (b.size() & 1) b.push_back(0);
  return b;
}

// The end 0x7FFF is simply beyond the text and gets clipped to its length.
std::vector<uint8_t> text_pack_object(EditRecord* e) { return text_pack(e, 0, 0x7FFF, 1); }

// ---- reading --------------------------------------------------------------------------------------
int text_unpack_into(const uint8_t* r, uint32_t size, EditRecord** out, int style_table) {
  if (!r || !out) return 0;
  const Sections s = sections(r, size);
  if (!s.ok) return 0;
  const uint32_t version = rd32(r);
  if (version != 10 && version != 9) return 0;
  // In a version 9 record the bytes at 72 and 73 are not used: it counts as platform 1 with no
  // flags.
  const int platform = version == 9 ? 1 : r[72];
  const uint8_t flags = version == 9 ? 0 : r[73];
  // Check pass: the run section is its size word and whole entries; lines and ranges whole entries.
  if (s.len[0] < 2 || rd16(r + s.at[0]) != 8 || (s.len[0] - 2) % 8 != 0) return 0;
  // The last of the checks that can refuse the record; the object is not touched before this
  // point.
  if (s.len[1] % 8 != 0 || s.len[2] % 10 != 0) return 0;

  const bool fresh = *out == nullptr;
  EditRecord* e = *out;
  // An active object with a scroll bar shows its insertion point before the content comes in.
  if (!fresh && e->has_scroll && e->active) textscroll_to_selection(e);
  if (fresh) {
    auto rect = [&](uint32_t at) { return RECT{rds(r + at), rds(r + at + 2), rds(r + at + 4), rds(r + at + 6)}; };
    // The layout rectangle comes first in the call although it is stored second. The runs and
    // lines of the new object are dropped, since the record supplies them.
    e = edit_create(rect(12), rect(4), style_table, nullptr);
    e->runs.clear();
    e->lines.clear();
    e->line_spacing = rds(r + 22);
    e->draw_mode = rds(r + 24);
    e->background_color = rd32(r + 42);
    e->frame_style = std::max<int16_t>(rds(r + 48), 1);
    e->scrolling = rds(r + 56);
    e->plugin_render = rds(r + 74);
    e->keep_metrics = (flags & 2) ? 1 : 0;
    e->source_platform = platform;
    // Assumes the stored lines will do; later steps mark the layout stale when they do not.
    e->layout_from = kLayoutValid;
  }
  const int old_len = e->text_length();
  const int pos = fresh ? 0 : std::clamp<int>(e->sel_start, 0, old_len);
  // The number of bytes really taken: with room for 6 more, a 100-byte text gives 6. Everything
  // below clamps to n, not to the stored length.
  const int n = std::min<int>(int(std::min<uint32_t>(s.len[4], kTextMaxLength)), kTextMaxLength - old_len);
  const int table = e->style_table;

  if (!fresh) {
    edit_invalidate_from(e, pos);
    // Ranges make room for the insertion; a style range holding it strictly inside is split.
    if (n > 0) {
      // The count is fixed beforehand because split-off tails are appended to the same list and
      // must not be shifted a second time.
      const size_t count = e->ranges.size();
      for (size_t k = 0; k < count; ++k) {
        TextRange& g = e->ranges[k];
        if (g.kind == kRangeStyle && g.start < pos && g.end > pos) {
          TextRange tail = g;
          tail.start = i16(pos + n);
          tail.end = i16(g.end + n);
          g.end = i16(pos);
          // Appending may move the list, so g is changed before this and not used after it.
          e->ranges.push_back(tail);
          continue;
        }
        // Inserting 3 bytes at 5 turns a style range 2 to 9 into 2 to 5 and 8 to 12, and a range
        // of another kind into 2 to 12. A range 5 to 9 moves to 8 to 12, while 2 to 5 stays, as it
        // ends where the insertion begins.
        if (g.start >= pos) g.start = i16(g.start + n);
        if (g.end > pos) g.end = i16(g.end + n);
      }
    }
  }

  // Runs: new runs go after the run that holds the insertion point; the rest of that run keeps
  // its own style after the inserted text.
  std::vector<TextRun> fresh_runs;
  const uint32_t nruns = (s.len[0] - 2) / 8;
  int last_first = 0;
  for (uint32_t k = 0; k < nruns; ++k) {
    const uint8_t* p = r + s.at[0] + 2 + 8 * k;
    TextRun t;
    t.first = i16(std::clamp<int>(rds(p), 0, n));
    // Starts may not go backwards and the first must be 0: with n = 10, stored starts 3, 8, 5
    // become 0, 8, 8.
    t.first = i16(std::max(int(t.first), last_first));
    if (k == 0) t.first = 0;
    last_first = t.first;
    t.shift = rds(p + 2);
    t.style = checked_style(rds(p + 4), table);
    t.flags = rd16(p + 6);
    fresh_runs.push_back(t);
  }
  // An insertion of no bytes leaves the object's runs alone.
  if (n > 0 || fresh) {
    if (old_len == 0 || fresh) {
      e->runs.clear();
      for (TextRun t : fresh_runs) e->runs.push_back(t);
      if (e->runs.empty()) e->runs.push_back(TextRun{0, 0, checked_style(2, table), 0});
      for (size_t k = 1; k < e->runs.size(); ++k) e->runs[k].first = i16(std::min<int>(e->runs[k].first, old_len + n));
    } else if (!fresh_runs.empty()) {
      // With run A at 0 and B at 10, inserting 3 bytes of style C at 5 gives A at 0, C at 5, A
      // again at 8 and B at 13.
      const size_t hold = size_t(edit_run_at(e, pos));
      const TextRun holder = e->runs[hold];
      std::vector<TextRun> runs(e->runs.begin(), e->runs.begin() + long(hold) + 1);
      for (TextRun t : fresh_runs) {
        t.first = i16(t.first + pos);
        runs.push_back(t);
      }
      // False when the insertion point is at the end of the holding run; repeating that run would
      // add an empty one.
      const bool tail = (hold + 1 < e->runs.size() ? e->runs[hold + 1].first : old_len) > pos;
      if (tail) {
        TextRun t = holder;
        t.first = i16(pos + n);
        runs.push_back(t);
      }
      for (size_t k = hold + 1; k < e->runs.size(); ++k) {
        TextRun t = e->runs[k];
        t.first = i16(t.first + n);
        runs.push_back(t);
      }
      e->runs = std::move(runs);
    }
  }

  // Lines: a new object takes a stored table that describes its text; otherwise it is laid out.
  if (fresh) {
    const uint32_t nl = s.len[1] / 8;
    // A usable table has at least two entries, because the last one only marks the end of the
    // text.
    bool good = nl >= 2;
    int prev = 0;
    for (uint32_t k = 0; good && k < nl; ++k) {
      const uint8_t* p = r + s.at[1] + 8 * k;
      TextLine l{rds(p), rds(p + 2), rds(p + 4), rds(p + 6)};
      // Starts must begin at 0, not decrease, and end exactly at the text length. For 12 bytes, 0,
      // 7, 12 passes and 0, 7, 11 fails.
      good = l.first >= prev && l.first <= n && (k + 1 < nl || l.first == n) && (k > 0 || l.first == 0);
      prev = l.first;
      e->lines.push_back(l);
    }
    if (!good) {
      // Replaces whatever entries were read so far by two placeholder lines, so the list is not
      // empty when its last entry is looked at below.
      TextLine l{0, e->layout_rect.top, e->layout_rect.left, e->layout_rect.top};
      e->lines = {l, l};
      e->layout_from = kLayoutAll;
    }
  }

  // Ranges: appended, moved to the insertion point; a record without text gives its styles.
  const uint32_t nranges = s.len[2] / 10;
  for (uint32_t k = 0; k < nranges; ++k) {
    const uint8_t* p = r + s.at[2] + 10 * k;
    TextRange g;
    g.start = rds(p);
    g.end = rds(p + 2);
    g.value = rd32(p + 4);
    g.kind = p[8];
    g.reserved = p[9];
    if (s.len[4] == 0) {
      if (g.kind == kRangeStyle) {
        const int st = checked_style(int(g.value & 0xFFFF), table);
        if (std::find(e->typing_styles.begin(), e->typing_styles.end(), st) == e->typing_styles.end())
          e->typing_styles.push_back(st);
        e->typing_style_pending = 1;
      }
      continue;
    }
    // The record has text but the object had no room for it, so its ranges have nothing to cover.
    if (n == 0) continue;
    // The end is clamped from the start upwards, so a reversed range becomes empty instead of
    // negative.
    const int a = std::clamp<int>(g.start, 0, n), z = std::clamp<int>(g.end, a, n);
    g.start = i16(a + pos);
    g.end = i16(z + pos);
    e->ranges.push_back(g);
  }

  // Text.
  if (n > 0) e->text.insert(size_t(pos), reinterpret_cast<const char*>(r + s.at[4]), size_t(n));
  if (fresh && e->lines.back().first != e->text_length()) e->layout_from = kLayoutAll;

  if (fresh && rds(r + 52) != 0) {
    e->has_scroll = true;
    e->scroll.overflow = rds(r + 50);
    e->scroll.position = rds(r + 54);
  }
  if (!fresh) {
    e->sel_start = e->sel_end = i16(pos + n);
    e->merge_suspended = 1;
  }
  // Characters of a foreign text are mapped run by run where the run's style asks for it.
  if (!(flags & 1) && platform != 1 && n > 0) {
    for (size_t k = 0; k < e->runs.size(); ++k) {
      // Only the inserted span is mapped; characters that were already in the object would
      // otherwise be translated again.
      const int a = std::max<int>(e->runs[k].first, pos);
      const int z = std::min<int>(k + 1 < e->runs.size() ? e->runs[k + 1].first : e->text_length(), pos + n);
      if (z > a && style_maps_chars(e->runs[k].style, table, 1))
        charmap_translate_bytes(e->text.data() + a, size_t(z - a), platform, 1);
    }
  }
  // Line breaks measured on another platform are kept only if the record carries the keep-metrics
  // flag.
  if (!(flags & 2) && platform != 1) e->layout_from = kLayoutAll;
  if (n > 0 && !fresh) edit_invalidate_from(e, pos - 1);
  *out = e;
  return 1;
}

EditRecord* text_unpack_ptr(const uint8_t* record, uint32_t size, int style_table, HWND window) {
  EditRecord* e = nullptr;
  if (!text_unpack_into(record, size, &e, style_table)) return nullptr;
  edit_set_window(e, window);
  return e;
}

// ---- upgrade and byte order ----------------------------------------------------------------------
uint32_t packed_text_upgrade(uint8_t* r, uint32_t size) {
  // Other versions are returned as they are, so a caller can compare the result with 10.
  if (!r || size < kPackedHeaderSize) return 0;
  if (rd32(r) == 9) {
    wr32(r, 10);
    r[72] = 1;
    r[73] = 0;
  }
  return rd32(r);
}

// The result points into the caller's record, which may just have been upgraded, and lives only as
// long as that buffer. A refused record gives length 0.
const uint8_t* packed_text_body(uint8_t* r, uint32_t size, uint32_t* text_length) {
  if (text_length) *text_length = 0;
  if (packed_text_upgrade(r, size) != 10) return nullptr;
  const Sections s = sections(r, size);
  if (!s.ok) return nullptr;
  if (text_length) *text_length = s.len[4];
  return r + s.at[4];
}

namespace {
void convert_header(uint8_t* r) {
  rev32(r);
  // Reversing four bytes also exchanges the two words in them, so the foreign order holds top
  // before left. The bytes 00 0A 00 14 become 14 00 0A 00: left 20, top 10.
  for (uint32_t at = 4; at < 20; at += 4) rev32(r + at);
  for (uint32_t at = 20; at < 26; at += 2) rev16(r + at);
  for (uint32_t at = 26; at < 46; at += 4) rev32(r + at);
  for (uint32_t at = 46; at < 60; at += 2) rev16(r + at);
  for (uint32_t at = 60; at < 72; at += 4) rev32(r + at);
  // Bytes 72 and 73 are single-byte fields and stay as they are.
  rev16(r + 74);
}

void convert_sections(uint8_t* r, const Sections& s) {
  // Runs: the size word, then four words per entry.
  if (s.len[0] >= 2) {
    for (uint32_t at = 0; at + 1 < s.len[0]; at += 2) rev16(r + s.at[0] + at);
  }
  for (uint32_t at = 0; at + 1 < s.len[1]; at += 2) rev16(r + s.at[1] + at);
  for (uint32_t at = 0; at + 10 <= s.len[2]; at += 10) {
    uint8_t* p = r + s.at[2] + at;
    rev16(p);
    rev16(p + 2);
    // A value of this kind keeps its byte order. The kind itself is one byte, so it can be tested
    // in either order.
    if (p[8] != kRangeLinkBits) rev32(p + 4);
  }
}
}  // namespace

int32_t packed_text_convert(uint8_t* r, uint32_t size, bool from_foreign) {
  if (!r || size < kPackedHeaderSize) return kErrDamaged;
  if (from_foreign) {
    // Incoming: the header must be turned first, or the version and section lengths could not be
    // read.
    convert_header(r);
    packed_text_upgrade(r, size);
    const Sections s = sections(r, size);
    // Such a record has only its header converted, and that is not reported as damage.
    if (rd32(r) != 10 || s.len[3] != 0) return 0;
    if (!s.ok) return kErrDamaged;
    convert_sections(r, s);
    return 0;
  }
  // Outgoing: the reverse order. The sections are located while the header is still readable, and
  // the header is turned last.
  packed_text_upgrade(r, size);
  const Sections s = sections(r, size);
  int32_t result = 0;
  if (rd32(r) == 10 && s.len[3] == 0) {
    if (s.ok) convert_sections(r, s);
    else result = kErrDamaged;
  }
  convert_header(r);
  return result;
}

void text_services_fill(PresentationServices* s) {
  s->swap_text_object = [](uint16_t, uint8_t* data, uint16_t length, int direction, uint16_t) -> int32_t {
    // Direction 1 means the data arrives in the other byte order.
    return packed_text_convert(data, length, direction == 1) == 0 ? 0 : kErrDamaged;
  };
  // A field of font descriptors (field layout 18) converts each descriptor by its version.
  s->swap_font_desc_item = [](uint16_t, uint8_t* data, uint16_t length, int direction, uint16_t) -> int32_t {
    (void)font_desc_swap(data, length, direction == 1);
    return 0;
  };
  text_display_services_fill(s);
  // Text members come back from a saved display list by their class index in a group.
  dispobj_register_group_class(kGroupClassText, text_obj_proc);
  ole_display_services_fill(s);
  media_display_services_fill(s);
}
