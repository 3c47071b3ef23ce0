// Styled texts of the piece builder (see textbuild.h).
#include "build/textbuild.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>

#include "foundation/le_bytes.h"
#include "presentation/text/charmap.h"
#include "presentation/text/editrec.h"
#include "presentation/text/fonts.h"
#include "presentation/text/packedtext.h"
#include "script/functions/sysvar.h"
#include "script/lang/expr.h"
#include "script/lang/value.h"

namespace {

// Bits of a style's "defined" word, which says which of the stored attributes the style really
// gives. An attribute that is not given still has its place in the record, so a reader needs the
// bit to tell 0 from absent.
constexpr uint32_t kFace = 0x7F, kFont = 0x100, kSize = 0x200, kAlign = 0x800, kNumberFormat = 0x1000,
                   kColour = 0x4000, kLeft = 0x100000, kRight = 0x200000, kFirst = 0x400000, kTabs = 0x800000,
                   kCursor = 0x1000000, kHot = 0x2000000, kHighlight = 0x4000000, kLink = 0x10000000;

// A colour of the description (0xRRGGBB) as the program stores colours (red in the low byte).
uint32_t colour_ref(uint32_t rgb) { return (rgb >> 16 & 0xFF) | (rgb & 0xFF00) | (rgb & 0xFF) << 16; }

// Keeps the low 16 bits, low byte first, so negative indents and decimal tab stops are stored in
// two's complement: -36 becomes DC FF.
void put16(std::vector<uint8_t>* b, int v) {
  b->push_back(uint8_t(v));
  b->push_back(uint8_t(v >> 8));
}
void put32(std::vector<uint8_t>* b, uint32_t v) {
  put16(b, int(v & 0xFFFF));
  put16(b, int(v >> 16));
}

// An attribute counts as given by its has_ flag or by leaving its "none" value. Alignment uses -1
// for none, because 0 is a real choice (left).
uint32_t defined_of(const PieceTextStyle& s) {
  uint32_t d = 0;
  if (s.has_face) d |= kFace;
  if (!s.font.empty()) d |= kFont;
  if (s.size > 0) d |= kSize;
  if (s.align >= 0) d |= kAlign;
  if (s.has_number_format) d |= kNumberFormat;
  if (s.has_colour) d |= kColour;
  if (s.has_indents) d |= kLeft | kRight | kFirst;
  if (!s.tabs.empty()) d |= kTabs;
  if (s.cursor) d |= kCursor;
  // A style that links is hot text: its spans answer clicks and follow the link.
  if (s.hot || s.link) d |= kHot;
  if (s.highlight) d |= kHighlight;
  if (s.link) d |= kLink;
  return d;
}

// Compares every field except the number. Values are compared even when their has_ flag is off, so
// a stray colour without has_colour makes two styles differ. A field added to PieceTextStyle has
// to be added here too, or runs that differ only in it would share one style.
bool same_look(const PieceTextStyle& a, const PieceTextStyle& b) {
  return a.font == b.font && a.size == b.size && a.face == b.face && a.has_face == b.has_face &&
         a.has_colour == b.has_colour && a.colour == b.colour && a.align == b.align && a.tabs == b.tabs &&
         a.has_indents == b.has_indents && a.left_indent == b.left_indent && a.right_indent == b.right_indent &&
         a.first_indent == b.first_indent && a.hot == b.hot && a.trigger == b.trigger &&
         a.highlight == b.highlight && a.cursor == b.cursor && a.link == b.link &&
         a.has_number_format == b.has_number_format && a.number_format == b.number_format;
}

// A version-2 font descriptor of a size in points, keyed by its size.
std::vector<uint8_t> descriptor(int points, int face) {
  std::vector<uint8_t> d(kFontDescV2Size, 0);
  // The +1 rounds to the nearest pixel: 12 points give 49 / 3 = 16, and 14 points give 57 / 3 =
  // 19. The size is stored negative at byte 26 and positive at byte 36.
  const int px = (points * 4 + 1) / 3;  // 96 pixels an inch
  le::put16(d.data(), 2);
  le::put16(d.data() + 2, uint16_t(face & 7));
  le::put16(d.data() + 4, 0x20);
  le::put16(d.data() + 26, uint16_t(-px));
  le::put16(d.data() + 36, uint16_t(px));
  le::put16(d.data() + 42, 0);
  return d;
}

}  // namespace

// Has to run before text_packed and text_style_record: it settles each run's style number and
// hot_span, and adds the styles made for runs. On failure it returns at once, so earlier runs may
// already be numbered and styles already added.
bool text_styles_resolve(std::vector<PieceTextStyle>* styles, std::vector<PieceText*> texts, std::string* error) {
  std::set<int> known;
  int highest = 0;
  for (const PieceTextStyle& s : *styles) {
    known.insert(s.number);
    highest = std::max(highest, s.number);
  }
  for (PieceText* t : texts) {
    for (PieceTextRun& r : t->runs) {
      if (r.style && !r.has_own) {
        if (!known.count(r.style)) {
          *error = "a text names style " + std::to_string(r.style) + ", which the piece's styles do not give" +
                   (t->line ? " (line " + std::to_string(t->line) + ")" : std::string());
          return false;
        }
        continue;
      }
      // With neither a style nor a look of its own, a run takes the lowest number known so far.
      // While there are no styles it keeps 0, which text_packed writes as 2.
      if (!r.has_own) {
        r.style = known.empty() ? 0 : *known.begin();
        continue;
      }
      // A run of its own look: the style of its base (when it names one) with its attributes.
      PieceTextStyle want = r.own;
      if (r.style) {
        auto base = std::find_if(styles->begin(), styles->end(), [&](const PieceTextStyle& s) { return s.number == r.style; });
        if (base == styles->end()) {
          *error = "a text names style " + std::to_string(r.style) + ", which the piece's styles do not give";
          return false;
        }
        // Works on a copy, so the named style stays as it is. Only font, size, face, colour and
        // alignment are taken from the run; tabs, indents, link, cursor and the rest come from the
        // base.
        PieceTextStyle merged = *base;
        if (!want.font.empty()) merged.font = want.font;
        if (want.size) merged.size = want.size;
        if (want.has_face) merged.has_face = true, merged.face = want.face;
        if (want.has_colour) merged.has_colour = true, merged.colour = want.colour;
        if (want.align >= 0) merged.align = want.align;
        want = merged;
      }
      // 0 can mean "none" because style numbers start at 1. The loop does not stop at a match, so
      // the last equal style wins.
      int found = 0;
      for (const PieceTextStyle& s : *styles)
        if (same_look(s, want)) found = s.number;
      if (!found) {
        // New numbers follow the highest in use, so they never clash with a given style: after 5
        // comes 6. The first one made for an empty list is 2, the number text_packed falls back
        // to.
        want.number = std::max(highest + 1, 2);
        highest = want.number;
        // Adding to the vector may move its elements, so runs refer to styles by number and no
        // iterator is kept past this point.
        styles->push_back(want);
        known.insert(want.number);
        found = want.number;
      }
      r.style = found;
    }
  }
  // Runs in hot (or linking) styles are marked as spans of their style, which is how a click
  // finds hot text and the style's link.
  for (PieceText* t : texts)
    for (PieceTextRun& r : t->runs) {
      // A second pass over all runs, once every style exists, so that styles made above which
      // inherited hot or link from their base count too. A run still at 0 finds no style and is
      // not marked.
      auto s = std::find_if(styles->begin(), styles->end(), [&](const PieceTextStyle& x) { return x.number == r.style; });
      r.hot_span = s != styles->end() && (s->hot || s->link);
    }
  // Runs hold numbers, not positions, so sorting does not disturb them.
  std::sort(styles->begin(), styles->end(), [](const PieceTextStyle& a, const PieceTextStyle& b) { return a.number < b.number; });
  return true;
}

// Lays out a 24-byte head, the styles, the name list and the font list. A style takes 84 bytes
// plus 2 for each tab stop, so one with three stops takes 90. Styles are written in the order
// given.
std::vector<uint8_t> text_style_record(const std::vector<PieceTextStyle>& styles, int default_style) {
  std::vector<uint8_t> r;
  if (styles.empty()) return r;
  // Faces by name and fonts by (face, size), each once, numbered from 1.
  std::vector<std::string> faces;
  std::vector<std::pair<int, int>> fonts;  // (face index, size)
  // Indexes start at 1, which leaves 0 in a style to mean no face. The same holds for font_index,
  // where one face in two sizes makes one name and two fonts.
  auto face_index = [&](const std::string& f) {
    for (size_t i = 0; i < faces.size(); ++i)
      if (faces[i] == f) return int(i) + 1;
    faces.push_back(f);
    return int(faces.size());
  };
  auto font_index = [&](int face, int size) {
    for (size_t i = 0; i < fonts.size(); ++i)
      if (fonts[i] == std::make_pair(face, size)) return int(i) + 1;
    fonts.emplace_back(face, size);
    return int(fonts.size());
  };
  put16(&r, 19);
  put16(&r, int(styles.size()));
  put16(&r, 0);
  put32(&r, 0);  // font-name list offset, patched below
  put32(&r, 0);
  put32(&r, 0);  // font list offset from the name list, patched below
  put16(&r, default_style);
  put16(&r, 0);
  put16(&r, 0);
  for (const PieceTextStyle& s : styles) {
    int name = 0, font = 0;
    // Font and size are stored as a pair, so giving one brings in a default for the other: a style
    // with only size 14 becomes Arial 14, and one with only a name gets 12 points.
    if (!s.font.empty() || s.size > 0) {
      name = face_index(s.font.empty() ? "Arial" : s.font);
      font = font_index(name, s.size > 0 ? s.size : 12);
    }
    put16(&r, s.number);
    uint32_t defined = defined_of(s);
    // Both bits are set, even where defined_of saw only one of the two, to match the pair filled
    // in above.
    if (name) defined |= kFont | kSize;
    put32(&r, defined);
    // Red and blue change places: 0x123456 is stored as 0x563412.
    put32(&r, colour_ref(s.colour));
    put32(&r, s.number_format);
    put16(&r, 1);  // in use
    put16(&r, 0);
    r.push_back(uint8_t(s.trigger));
    r.push_back(0);
    put16(&r, s.face & 0x7F);
    // The "none" value -1 is written as 0; the missing kAlign bit keeps it from being read as
    // left.
    put16(&r, std::max(s.align, 0));
    put16(&r, s.first_indent);
    put16(&r, s.left_indent);
    put16(&r, s.right_indent);
    // The count has to match the stops appended after the fixed part, since it is what tells a
    // reader where the next style starts.
    put16(&r, int(s.tabs.size()));
    put16(&r, s.cursor);
    put16(&r, 0);
    put16(&r, s.link);
    put16(&r, name);
    put16(&r, font);
    r.insert(r.end(), 42, 0);
    for (int t : s.tabs) put16(&r, t);
  }
  // Known only now, because tab stops make the styles vary in length.
  const uint32_t names_at = uint32_t(r.size());
  put16(&r, int(faces.size()));
  put16(&r, 64);
  for (const std::string& f : faces) {
    // Names sit at byte 32 of a 64-byte entry and are cut to 31 bytes, which always leaves a zero
    // at the end.
    std::vector<uint8_t> e(64, 0);
    std::memcpy(e.data() + 32, f.data(), std::min<size_t>(f.size(), 31));
    r.insert(r.end(), e.begin(), e.end());
  }
  // Counted from the start of the name list, not of the record: two names give 4 + 2 * 64 = 132.
  const uint32_t fonts_from_names = uint32_t(r.size()) - names_at;
  put16(&r, int(fonts.size()));
  put16(&r, 2 + kFontDescV2Size);
  for (const auto& entry : fonts) {
    const int size = entry.second;
    put16(&r, 0);
    // The descriptor is made with face 0; bold, italic and underline are stored in the style's own
    // face word.
    const std::vector<uint8_t> d = descriptor(size, 0);
    r.insert(r.end(), d.begin(), d.end());
  }
  // Patched last, when the buffer no longer moves. Bytes 6 and 14 are where the head left its two
  // zero offsets.
  le::put32(r.data() + 6, names_at);
  le::put32(r.data() + 14, fonts_from_names);
  return r;
}

// Builds an edit record from the runs, packs it and destroys it. Run styles, hot_span and
// expression numbers have to be settled beforehand, since they are copied as they stand.
std::vector<uint8_t> text_packed(const PieceText& t) {
  const RECT rect{t.rect[0], t.rect[1], t.rect[2], t.rect[3]};
  EditRecord* e = edit_create(RECT{rect.left, rect.top, rect.right, 32000}, rect, 0, nullptr);
  e->draw_mode = int16_t(t.draw_mode);
  e->background_color = colour_ref(t.background);
  e->frame_style = int16_t(std::max(t.frame, 1));
  e->line_spacing = int16_t(t.line_spacing);
  e->runs.clear();
  for (const PieceTextRun& r : t.runs) {
    const int start = e->text_length();
    // An expression is put in the text as its source in braces, and it wins over plain text when a
    // run has both.
    std::string chars = r.expr.empty() ? r.text : "{" + r.expr + "}";
    // Text past the limit is cut off without an error. Once the text is full, later runs come out
    // empty and are skipped.
    if (start + int(chars.size()) > kTextMaxLength) chars.resize(size_t(std::max(kTextMaxLength - start, 0)));
    if (chars.empty()) continue;
    const int16_t style = int16_t(r.style > 0 ? r.style : 2);
    // Neighbouring runs of one style become a single run: "ab" and "cd", both in style 3, give one
    // run starting at 0.
    if (e->runs.empty() || e->runs.back().style != style) e->runs.push_back(TextRun{int16_t(start), 0, style, 0});
    e->text += chars;
    const int end = e->text_length();
    // The range covers the braces as well: after "a", the expression x+1 gives the text a{x+1} and
    // a range from 1 to 6.
    if (!r.expr.empty()) e->ranges.push_back(TextRange{int16_t(start), int16_t(end), r.expr_number, kRangeExpression, 0});
    if (r.link || r.hot_span) {
      // Adjoining runs of one hot style make one span.
      TextRange* last = nullptr;
      for (TextRange& g : e->ranges)
        if (g.kind == kRangeStyle && g.end == start && g.value == uint32_t(style)) last = &g;
      // A run with its own link always gets a new span, so two links side by side in one style are
      // not joined.
      if (last && !r.link) last->end = int16_t(end);
      else e->ranges.push_back(TextRange{int16_t(start), int16_t(end), uint32_t(style), kRangeStyle, 0});
    }
    // The icon link lies over the same characters as the style span, and its value is the icon
    // number.
    if (r.link) e->ranges.push_back(TextRange{int16_t(start), int16_t(end), r.link, kRangeIconLink, 0});
  }
  // A text without characters still needs one run to carry its style; text_style_only depends on
  // this.
  if (e->runs.empty()) e->runs.push_back(TextRun{0, 0, int16_t(t.runs.empty() || !t.runs[0].style ? 2 : t.runs[0].style), 0});
  e->runs[0].first = 0;
  if (t.scrolling) {
    e->has_scroll = true;
    e->scrolling = 1;
  }
  // The builder has the identity character map of an authoring program, so that a text without
  // high characters is marked as needing no mapping.
  if (!charmap_exists()) charmap_init();
  // Packs the whole text, from 0 to its full length, before the record is destroyed.
  std::vector<uint8_t> out = text_pack(e, 0, e->text_length(), 1);
  edit_destroy(e);
  return out;
}

std::vector<uint8_t> text_picture_op(const PieceText& t) {
  const std::vector<uint8_t> packed = text_packed(t);
  std::vector<uint8_t> op;
  put16(&op, 152);
  // The length counts the whole op: 2 bytes of code, 4 of length and 8 of rectangle, then the
  // packed text. take_text in the search builder skips the same 14 bytes.
  put32(&op, uint32_t(14 + packed.size()));
  for (int v : t.rect) put16(&op, v);
  op.insert(op.end(), packed.begin(), packed.end());
  return op;
}

std::vector<uint8_t> text_style_only(int style) {
  PieceText t;
  t.rect = {0, 0, 100, 20};
  // The run has no characters, so only its style number reaches the packed text; 0 is written as
  // 2.
  t.runs.push_back(PieceTextRun{});
  t.runs[0].style = style;
  return text_packed(t);
}

// Returns a 12-byte head followed by 10-byte entries: a kind word and two 32-bit values. If the
// block cannot be viewed as code, the result is the zero head alone, which means no dependencies.
std::vector<uint8_t> text_code_dependencies(const std::vector<uint8_t>& block) {
  constexpr int kPolled = 3;
  std::vector<uint8_t> out(12, 0);
  CodeView c{};
  if (code_view(block.data(), uint32_t(block.size()), &c) != 0) return out;
  // One set serves three sorts of key: (-1, function), (variable, icon) and (-2 - kind, item).
  // Variable ids are unsigned, so the negative first parts cannot meet them.
  std::set<std::pair<int, int>> seen;
  CodeOpWalker w(c);
  OpStep s{};
  while (w.next(&s)) {
    // A system function's answer changes with the state behind it (event 17 names it).
    if (s.op == OP_CALL && s.literal && s.literal_size >= 4) {
      const int fn = le::u16(s.literal + 2);
      // Calls with a number below 31000 add no entry, and a function called several times is
      // entered once.
      if (fn < 31000 || !seen.insert({-1, fn}).second) continue;
      put16(&out, 17);
      put32(&out, uint32_t(fn));
      put32(&out, 0);
      continue;
    }
    if ((s.op != OP_PUSH_VAR && s.op != OP_PUSH_VAR_AT) || !s.literal || s.literal_size < 6) continue;
    const int id = le::u16(s.literal), icon = le::u16(s.literal + 4);
    // Repeated reads of one variable stop here. The icon is part of the key, so the same id under
    // two icons gives two entries.
    if (!seen.insert({id, icon}).second) continue;
    // A system variable changes with the event its row names (a key going down, an interaction
    // judging, ...); its own change (kind 1) and time passing (kind 3, polled) keep the plain entry.
    SysVarEntry row{};
    if (sysvar_entry_copy(id, &row) && row.dep_kind > 1 && row.dep_kind != kPolled) {
      // Several variables may change with the same event, which needs only one entry.
      if (!seen.insert({-2 - row.dep_kind, row.dep_item}).second) continue;
      put16(&out, row.dep_kind);
      // An item of -1 is stored as 0.
      put32(&out, uint32_t(row.dep_item == -1 ? 0 : row.dep_item));
      put32(&out, 0);
      continue;
    }
    put16(&out, 1);
    put32(&out, uint32_t(id));
    put32(&out, uint32_t(icon));
  }
  // The event mask: bit k for each dependency of kind k.
  uint32_t mask = 0;
  // An entry of kind 1 and one of kind 17 give 0x2 | 0x20000 = 0x20002, stored at byte 8 of the
  // head.
  for (size_t i = 12; i + 10 <= out.size(); i += 10) mask |= 1u << le::u16(out.data() + i);
  if (out.size() > 12) le::put32(out.data() + 8, mask);
  return out;
}
