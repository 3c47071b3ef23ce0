// Styled texts in a q5pack description (see text_yaml.h).
#include "text_yaml.h"

#include <stdexcept>

#include "yaml_check.h"

namespace {

using q5yaml::at;
using q5yaml::Bad;
using q5yaml::check;
using q5yaml::num;

// Turns the YAML nodes for styles and texts into PieceTextStyle and PieceText values, and refuses
// bad input by throwing Bad with the line it came from. Both entry points check a map's keys
// first, then read each optional key only when present, so an absent key leaves the field's
// default. Styles and runs share one reader for font, size, face, colour and alignment. Texts also
// append their embedded expressions to the shared context, so the order in which texts are read
// decides the expression numbers.
bool flag(const YAML::Node& n, const char* what) {
  // The raw scalar is compared instead of converting to bool, so spellings such as "yes", "on" or
  // "True" are refused.
  if (n.IsScalar() && (n.Scalar() == "true" || n.Scalar() == "1")) return true;
  if (n.IsScalar() && (n.Scalar() == "false" || n.Scalar() == "0")) return false;
  throw Bad(std::string(what) + " must be true or false" + at(n));
}

// Packs red, green and blue into 0xRRGGBB: [255, 128, 0] and "#ff8000" both give 0xFF8000.
uint32_t colour(const YAML::Node& n, const char* what) {
  if (n.IsSequence() && n.size() == 3)
    return uint32_t(num(n[0], 0, 255, what)) << 16 | uint32_t(num(n[1], 0, 255, what)) << 8 |
           uint32_t(num(n[2], 0, 255, what));
  const std::string s = n.IsScalar() ? n.Scalar() : "";
  // Checking every character after '#' first means stoul can't throw or accept a sign or leading
  // space.
  if (s.size() == 7 && s[0] == '#' && s.find_first_not_of("0123456789abcdefABCDEF", 1) == std::string::npos)
    return uint32_t(std::stoul(s.substr(1), nullptr, 16));
  throw Bad(std::string(what) + " must be \"#rrggbb\" or [r, g, b]" + at(n));
}

#define Q5_LOOK_KEYS "font", "size", "bold", "italic", "underline", "colour", "align"

// The look keys shared by styles and runs; true when any was given.
bool look_of(const YAML::Node& n, PieceTextStyle* s, TextYamlContext& ctx) {
  bool any = false;
  if (const YAML::Node v = n["font"]) {
    s->font = ctx.to_code_page(v.as<std::string>(""), v);
    // The length is measured after conversion, so the limit counts code page bytes, not characters
    // of the description.
    if (s->font.empty() || s->font.size() > 31) throw Bad("font must name a face of 1 to 31 characters" + at(v));
    any = true;
  }
  if (const YAML::Node v = n["size"]) s->size = int(num(v, 1, 127, "size")), any = true;
  static const std::pair<const char*, int> faces[] = {{"bold", 1}, {"italic", 2}, {"underline", 4}};
  for (const auto& [key, bit] : faces) {
    if (const YAML::Node v = n[key]) {
      // Set even for "bold: false", so a face that was stated and turned off differs from one
      // never mentioned. Bits only accumulate: bold and underline both true add 1 | 4 = 5.
      s->has_face = true;
      if (flag(v, key)) s->face |= bit;
      any = true;
    }
  }
  if (const YAML::Node v = n["colour"]) s->colour = colour(v, "colour"), s->has_colour = true, any = true;
  if (const YAML::Node v = n["align"]) {
    static const std::pair<const char*, int> aligns[] = {{"left", 0}, {"centre", 1}, {"center", 1}, {"right", 2}, {"justify", 3}};
    // -1 survives the loop only when no name matches, which the check below turns into a refusal.
    s->align = -1;
    for (const auto& [name, a] : aligns)
      if (v.IsScalar() && v.Scalar() == name) s->align = a;
    if (s->align < 0) throw Bad("align must be left, centre, right or justify" + at(v));
    any = true;
  }
  return any;
}

}  // namespace

std::vector<PieceTextStyle> text_styles_of_yaml(const YAML::Node& n, TextYamlContext& ctx) {
  std::vector<PieceTextStyle> out;
  if (!n) return out;
  if (!n.IsSequence()) throw Bad("styles must be a list" + at(n));
  for (const auto& s : n) {
    check(s, {"number", Q5_LOOK_KEYS, "indents", "tabs", "number_format", "hot", "trigger", "highlight", "cursor", "link"},
          "a style");
    if (!s["number"]) throw Bad("a style needs a number" + at(s));
    PieceTextStyle t;
    t.number = int(num(s["number"], 1, 32767, "style number"));
    // Compares with the styles already accepted, so the later of two equal numbers is the one
    // reported.
    for (const PieceTextStyle& o : out)
      if (o.number == t.number) throw Bad("style " + std::to_string(t.number) + " is given twice" + at(s));
    // The result is ignored because a style may consist of a number without any look.
    look_of(s, &t, ctx);
    if (const YAML::Node v = s["indents"]) {
      if (!v.IsSequence() || v.size() != 3) throw Bad("indents must be [left, right, first line]" + at(v));
      t.left_indent = int(num(v[0], -32768, 32767, "indents"));
      t.right_indent = int(num(v[1], -32768, 32767, "indents"));
      t.first_indent = int(num(v[2], -32768, 32767, "indents"));
      t.has_indents = true;
    }
    if (const YAML::Node v = s["tabs"]) {
      if (!v.IsSequence() || v.size() > 100) throw Bad("tabs must be a list of at most 100 stops" + at(v));
      for (const auto& x : v) t.tabs.push_back(int(num(x, -32767, 32767, "a tab stop")));
    }
    if (const YAML::Node v = s["number_format"]) {
      // The upper bound stays within a 32-bit long, which is what num returns on some platforms.
      t.number_format = uint32_t(num(v, 0, 0x7FFFFFFF, "number_format"));
      t.has_number_format = true;
    }
    if (const YAML::Node v = s["hot"]) t.hot = flag(v, "hot");
    if (const YAML::Node v = s["trigger"]) {
      static const std::pair<const char*, int> triggers[] = {{"click", 0}, {"double_click", 1}, {"pointer", 2}};
      t.trigger = -1;
      for (const auto& [name, k] : triggers)
        if (v.IsScalar() && v.Scalar() == name) t.trigger = k;
      if (t.trigger < 0) throw Bad("trigger must be click, double_click or pointer" + at(v));
    }
    if (const YAML::Node v = s["highlight"]) t.highlight = flag(v, "highlight");
    if (const YAML::Node v = s["cursor"]) t.cursor = int(num(v, 0, 32767, "cursor"));
    if (const YAML::Node v = s["link"]) t.link = uint16_t(num(v, 1, 65535, "link"));
    out.push_back(std::move(t));
  }
  return out;
}

// A refusal part way through leaves expressions already appended in ctx.
PieceText text_of_yaml(const YAML::Node& n, TextYamlContext& ctx) {
  check(n, {"rect", "runs", "string", "style", "mode", "background", "scrolling", "frame", "spacing"}, "a text");
  PieceText t;
  t.line = n.Mark().line + 1;
  const YAML::Node r = n["rect"];
  if (!r || !r.IsSequence() || r.size() != 4) throw Bad("a text needs rect: [left, top, right, bottom]" + at(n));
  for (size_t i = 0; i < 4; ++i) t.rect[i] = int(num(r[i], -32768, 32767, "rect"));
  // Right and bottom must lie strictly beyond left and top: [10, 10, 10, 40] is refused for zero
  // width.
  if (t.rect[2] <= t.rect[0] || t.rect[3] <= t.rect[1]) throw Bad("a text's rect is empty" + at(r));
  if (const YAML::Node v = n["mode"]) {
    static const std::pair<const char*, int> modes[] = {{"opaque", 4}, {"transparent", 1}, {"inverse", 2}, {"erase", 3}};
    t.draw_mode = -1;
    for (const auto& [name, m] : modes)
      if (v.IsScalar() && v.Scalar() == name) t.draw_mode = m;
    // Anything that isn't a known name is read as a number from 0 to 15, so a misspelled name is
    // reported as "mode must be a number".
    if (t.draw_mode < 0) t.draw_mode = int(num(v, 0, 15, "mode"));
  }
  if (const YAML::Node v = n["background"]) t.background = colour(v, "background");
  if (const YAML::Node v = n["scrolling"]) t.scrolling = flag(v, "scrolling");
  // An explicit false is stored as 1, not 0.
  if (const YAML::Node v = n["frame"]) t.frame = flag(v, "frame") ? 2 : 1;
  // The percentage-like range 0 to 100 goes in the low bits: 50 gives 0x7032.
  if (const YAML::Node v = n["spacing"]) t.line_spacing = 0x7000 + int(num(v, 0, 100, "spacing"));
  // 0 is outside the accepted range, so it can only mean that the text names no style.
  const int base = n["style"] ? int(num(n["style"], 1, 32767, "style")) : 0;
  auto add_run = [&](const YAML::Node& rn) {
    PieceTextRun run;
    run.style = base;
    // A plain scalar is text in the base style; a map may override the style and add a look of its
    // own.
    if (rn.IsScalar()) {
      run.text = ctx.to_code_page(rn.Scalar(), rn);
    } else {
      check(rn, {"text", "expr", "style", "link", Q5_LOOK_KEYS}, "a run of a text");
      if (rn["style"]) run.style = int(num(rn["style"], 1, 32767, "style"));
      if (rn["text"] && rn["expr"]) throw Bad("a run gives text or expr, not both" + at(rn));
      if (const YAML::Node v = rn["text"]) run.text = ctx.to_code_page(v.as<std::string>(""), v);
      if (const YAML::Node v = rn["expr"]) {
        run.expr = ctx.to_code_page(v.as<std::string>(""), v);
        if (run.expr.empty()) throw Bad("an embedded expression is empty" + at(v));
        // Tested before appending, so numbers run from 1600 to 1999. The count continues across
        // texts until ctx.exprs is emptied, and expr_lines must be emptied with it, since both
        // lists share an index.
        if (ctx.exprs.size() >= 400) throw Bad("an icon holds more than 400 embedded expressions" + at(v));
        run.expr_number = uint16_t(1600 + ctx.exprs.size());
        ctx.exprs.emplace_back(run.expr_number, run.expr);
        ctx.expr_lines.push_back(v.Mark().line + 1);
      }
      if (const YAML::Node v = rn["link"]) run.link = uint16_t(num(v, 1, 65535, "link"));
      run.has_own = look_of(rn, &run.own, ctx);
    }
    // "\n" in the description ends a paragraph (a carriage return in the text).
    for (char& c : run.text)
      if (c == '\n') c = '\r';
    t.runs.push_back(std::move(run));
  };
  // "string" goes through the same path as a run and comes before any "runs" when both are given.
  if (const YAML::Node s = n["string"]) add_run(s);
  if (const YAML::Node rs = n["runs"]) {
    if (!rs.IsSequence()) throw Bad("runs must be a list" + at(rs));
    for (const auto& rn : rs) add_run(rn);
  }
  std::string why;
  // Runs once all runs are gathered, and is skipped when the context has no style list. A failure
  // names the line of the whole text, not of a run.
  if (ctx.styles && !text_styles_resolve(ctx.styles, {&t}, &why)) throw Bad(why + at(n));
  return t;
}
