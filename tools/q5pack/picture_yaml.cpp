// The `picture` key of a display icon: the description of a stored picture (docs/q5pack.md).
#include "picture_yaml.h"

#include <cctype>
#include <stdexcept>

#include "build/picturebuild.h"
#include "text_yaml.h"
#include "yaml_check.h"

namespace {

using q5yaml::at;
using q5yaml::Bad;
using q5yaml::check;
using q5yaml::num;

// Reads a picture description into a PiecePicture and has picture_build turn that into the stored
// bytes. picture_of_yaml reads the frame and passes the list items one by one to element_of, which
// relies on numbers and colour for lists and colours. The helpers refuse input by throwing;
// picture_of_yaml alone turns the exception into a false result with a message. Texts are read
// through the caller's TextYamlContext, which is shared by the picture's elements.
constexpr long kCoord = 32767;

// Takes exactly N entries, each checked against lo to hi. The default range is -32768 to 32767,
// that of a signed 16-bit number. The length is tested first, so the loop finds an entry for each
// index.
template <size_t N>
std::array<int, N> numbers(const YAML::Node& n, const char* what, long lo = -kCoord - 1, long hi = kCoord) {
  if (!n.IsSequence() || n.size() != N)
    throw Bad(std::string(what) + " must be a list of " + std::to_string(N) + " numbers" + at(n));
  std::array<int, N> out{};
  for (size_t i = 0; i < N; ++i) out[i] = int(num(n[i], lo, hi, what));
  return out;
}

// "#rrggbb", a list [r, g, b], or "none" (false: no colour).
bool colour(const YAML::Node& n, const char* what, uint32_t* out) {
  if (n.IsSequence()) {
    // The limit of 255 keeps each component inside its own byte: [255, 128, 0] gives 0xff8000, the
    // same value as "#ff8000".
    std::array<int, 3> c = numbers<3>(n, what, 0, 255);
    *out = uint32_t(c[0]) << 16 | uint32_t(c[1]) << 8 | uint32_t(c[2]);
    return true;
  }
  if (!n.IsScalar()) throw Bad(std::string(what) + " must be a colour" + at(n));
  const std::string s = n.Scalar();
  if (s == "none") return false;
  // The length and digits are proved before the conversion because std::stoul throws
  // std::invalid_argument on text it cannot read, which is not a std::runtime_error and would
  // escape the catch in picture_of_yaml.
  if (s.size() == 7 && s[0] == '#' && s.find_first_not_of("0123456789abcdefABCDEF", 1) == std::string::npos) {
    *out = uint32_t(std::stoul(s.substr(1), nullptr, 16));
    return true;
  }
  throw Bad(std::string(what) + " must be \"#rrggbb\", [r, g, b] or none" + at(n));
}

// Decides the element's kind by the key that is present. Text, ole and media are tried in that
// order and return early; whatever remains must be one of the drawn shapes or a bitmap, which
// share the code for fill, pen and ink.
PictureElement element_of(const YAML::Node& n, TextYamlContext* texts) {
  // This first check accepts the keys of all kinds together and so catches only misspelt ones.
  // Keys that do not suit the kind are refused further down, once the kind is known.
  check(n, {"rect", "oval", "round_rect", "line", "polygon", "arc", "pie", "bitmap", "fill", "fill_back", "pattern",
            "pen", "pen_width", "pen_pattern", "pen_back", "ink", "corner", "from", "to", "arrows", "closed", "at", "size",
            "transparent", "indexed", "record", "text", "ole", "image", "activation", "verb", "data", "media",
            "file", "property", "mode", "align", "source"},
        "a picture element");
  PictureElement e;
  e.line = n.Mark().line + 1;
  if (const YAML::Node t = n["text"]) {
    // The text key itself is the one entry allowed, so a rect or pen beside it is refused instead
    // of being ignored.
    if (n.size() != 1) throw Bad("a text element gives its text alone" + at(n));
    if (!texts) throw Bad("texts are not taken here" + at(t));
    e.kind = PictureElement::kText;
    e.text = text_of_yaml(t, *texts);
    return e;
  }
  if (const YAML::Node o = n["ole"]) {
    check(n, {"ole", "image", "activation", "verb", "data"}, "an OLE object");
    e.kind = PictureElement::kOle;
    e.rect = numbers<4>(o, "ole");
    if (const YAML::Node v = n["image"]) {
      if (!v.IsScalar() || v.Scalar().empty()) throw Bad("image must name a PNG or BMP file" + at(v));
      e.file = v.Scalar();
    }
    if (const YAML::Node v = n["activation"]) e.activation = int(num(v, 0, 2, "activation"));
    if (const YAML::Node v = n["verb"]) e.verb = int(num(v, -1, 32767, "verb"));
    if (const YAML::Node v = n["data"]) {
      // The storage bytes as hex text ("d0 cf 11 e0 ...").
      if (!v.IsScalar()) throw Bad("data must be hex text" + at(v));
      // Holds the first digit of a byte, or -1 when none is waiting. For "d0", d is held as 13,
      // then 0 completes 13 << 4 | 0 = 0xd0 and the holder returns to -1. Blanks are skipped even
      // between the two digits of a byte.
      int nibble = -1;
      for (char c : v.Scalar()) {
        if (c == ' ' || c == '\n' || c == '\t') continue;
        // The digit test guards std::stoi, which would otherwise throw std::invalid_argument on a
        // letter such as g instead of giving the message below.
        const int d = std::isxdigit(static_cast<unsigned char>(c)) ? std::stoi(std::string(1, c), nullptr, 16) : -1;
        if (d < 0) throw Bad("data must be hex text" + at(v));
        if (nibble < 0) nibble = d;
        else e.ole_data.push_back(uint8_t(nibble << 4 | d)), nibble = -1;
      }
      if (nibble >= 0) throw Bad("data has an odd number of hex digits" + at(v));
    }
    return e;
  }
  if (const YAML::Node m = n["media"]) {
    check(n, {"media", "file", "property", "mode", "align", "source", "ink"}, "imported media");
    e.kind = PictureElement::kMedia;
    e.rect = numbers<4>(m, "media");
    const YAML::Node f = n["file"], p = n["property"];
    // Equal truth values mean that both keys or neither were given, so one comparison refuses both
    // cases.
    if (bool(f) == bool(p)) throw Bad("imported media gives exactly one of file (embedded) and property (linked)" + at(n));
    if (f) {
      if (!f.IsScalar() || f.Scalar().empty()) throw Bad("file must name a picture file" + at(f));
      e.file = f.Scalar();
    } else {
      e.media_property = int(num(p, 0, 65535, "property"));
    }
    if (const YAML::Node v = n["mode"]) {
      static const std::pair<const char*, int> modes[] = {{"scale", 0}, {"crop", 1}, {"natural", 2}};
      bool found = false;
      for (const auto& [name, mode] : modes)
        if (v.IsScalar() && v.Scalar() == name) e.media_mode = mode, found = true;
      if (!found) throw Bad("mode must be scale, crop or natural" + at(v));
    }
    if (const YAML::Node v = n["align"]) e.media_align = int(num(v, 0, 8, "align"));
    if (const YAML::Node v = n["source"]) {
      e.source = numbers<4>(v, "source");
      e.has_source = true;
    }
    if (const YAML::Node v = n["ink"]) {
      if (v.IsScalar() && v.Scalar() == "copy") e.ink = 0;
      else if (v.IsScalar() && v.Scalar() == "transparent") e.ink = 1;
      else throw Bad("the ink of imported media is copy or transparent" + at(v));
    }
    return e;
  }
  // Media and OLE elements have returned by now. Without these two tests their keys, which the
  // first check let through, would be dropped silently on a shape.
  if (n["file"] || n["property"] || n["mode"] || n["align"] || n["source"])
    throw Bad("file, property, mode, align and source are keys of imported media" + at(n));
  if (n["image"] || n["activation"] || n["verb"] || n["data"])
    throw Bad("image, activation, verb and data are keys of OLE objects" + at(n));
  int shapes = 0;
  static const std::pair<const char*, PictureElement::Kind> kinds[] = {
      {"rect", PictureElement::kRect}, {"oval", PictureElement::kOval}, {"round_rect", PictureElement::kRoundRect},
      {"line", PictureElement::kLine}, {"polygon", PictureElement::kPolygon}, {"arc", PictureElement::kArc},
      {"pie", PictureElement::kPie},   {"bitmap", PictureElement::kBitmap}};
  // The loop does not stop at the first match, so that shapes counts each kind given. With two
  // kinds e holds a mixture, which the test after the loop discards by throwing.
  for (const auto& [key, kind] : kinds) {
    const YAML::Node v = n[key];
    if (!v) continue;
    ++shapes;
    e.kind = kind;
    if (kind == PictureElement::kPolygon) {
      if (!v.IsSequence() || v.size() < 2 || v.size() > 4000)
        throw Bad("polygon must be a list of 2 to 4000 points" + at(v));
      for (const auto& p : v) {
        std::array<int, 2> xy = numbers<2>(p, "a polygon point");
        e.points.push_back({xy[0], xy[1]});
      }
    } else if (kind == PictureElement::kBitmap) {
      if (!v.IsScalar() || v.Scalar().empty()) throw Bad("bitmap must name a PNG or BMP file" + at(v));
      e.file = v.Scalar();
    } else {
      e.rect = numbers<4>(v, key);
    }
  }
  if (shapes != 1)
    throw Bad("a picture element gives exactly one of rect, oval, round_rect, line, polygon, arc, pie, bitmap, text" + at(n));
  // Must stand before the fill key is read: a line has no fill by default, but an explicit fill
  // colour still turns it on.
  if (e.kind == PictureElement::kLine) e.has_fill = false;
  if (const YAML::Node v = n["fill"]) e.has_fill = colour(v, "fill", &e.fill);
  if (const YAML::Node v = n["fill_back"]) colour(v, "fill_back", &e.fill_back);
  // Records that a key was written, whatever its value: fill: none clears has_fill yet sets this
  // flag.
  e.has_fill_colours = n["fill"] || n["fill_back"];
  if (const YAML::Node v = n["pen_back"]) e.has_pen_back = colour(v, "pen_back", &e.pen_back);
  if (const YAML::Node v = n["pen_pattern"]) {
    std::array<int, 8> p = numbers<8>(v, "pen_pattern", 0, 255);
    for (int i = 0; i < 8; ++i) e.pen_pattern[size_t(i)] = uint8_t(p[size_t(i)]);
    e.has_pen_pattern = true;
  }
  if (const YAML::Node v = n["pen"]) e.has_pen = colour(v, "pen", &e.pen);
  if (const YAML::Node v = n["pen_width"]) e.pen_width = int(num(v, 0, 255, "pen_width"));
  if (const YAML::Node v = n["pattern"]) {
    std::array<int, 8> p = numbers<8>(v, "pattern", 0, 255);
    for (int i = 0; i < 8; ++i) e.pattern[size_t(i)] = uint8_t(p[size_t(i)]);
  }
  if (const YAML::Node v = n["ink"]) {
    static const std::pair<const char*, int> inks[] = {{"copy", 0}, {"transparent", 1}, {"invert", 2}, {"tint", 3}};
    bool found = false;
    if (v.IsScalar())
      for (const auto& [name, mode] : inks)
        if (v.Scalar() == name) e.ink = mode, found = true;
    // A value that is not one of the names is read as a number from 0 to 255, so ink: 2 and ink:
    // invert give the same result, and an unknown name is refused by num.
    if (!found) e.ink = int(num(v, 0, 255, "ink"));
  } else if (e.kind == PictureElement::kBitmap && n["transparent"]) {
    // Reached when no ink is given. The presence of the transparent key is what counts, so
    // transparent: false selects ink 0 too.
    e.ink = 0;
  }
  if (const YAML::Node v = n["corner"]) {
    std::array<int, 2> c = numbers<2>(v, "corner", 0, kCoord);
    e.corner = {c[0], c[1]};
  }
  // Both points go into one array as from x, from y, to x, to y, so one without the other cannot
  // be stored.
  if (n["from"] || n["to"]) {
    if (!n["from"] || !n["to"]) throw Bad("an arc or pie gives both from and to" + at(n));
    std::array<int, 2> f = numbers<2>(n["from"], "from"), t = numbers<2>(n["to"], "to");
    e.radials = {f[0], f[1], t[0], t[1]};
  }
  if (const YAML::Node v = n["arrows"]) {
    static const std::pair<const char*, int> heads[] = {{"none", 0}, {"start", 1}, {"end", 2}, {"both", 3}};
    bool found = false;
    if (v.IsScalar())
      for (const auto& [name, mode] : heads)
        if (v.Scalar() == name) e.arrows = mode, found = true;
    if (!found) throw Bad("arrows must be none, start, end or both" + at(v));
  }
  if (const YAML::Node v = n["closed"]) e.closed = v.as<bool>(true);
  if (e.kind == PictureElement::kBitmap) {
    // For a bitmap, rect holds a position and a size: at [10, 20] with size [100, 50] becomes {10,
    // 20, 100, 50}. A given size is at least 1 each way, so 0, 0 arises only when the key is
    // absent.
    std::array<int, 2> a{0, 0}, s{0, 0};
    if (const YAML::Node v = n["at"]) a = numbers<2>(v, "at");
    if (const YAML::Node v = n["size"]) s = numbers<2>(v, "size", 1, kCoord);
    e.rect = {a[0], a[1], s[0], s[1]};
    if (const YAML::Node v = n["transparent"]) e.transparent = v.as<bool>(false);
    if (const YAML::Node v = n["indexed"]) e.indexed = v.as<bool>(false);
    if (const YAML::Node v = n["record"]) e.in_record = v.as<bool>(false);
    // Any two of the three settings may be combined; only all three together are refused.
    if (e.indexed && e.in_record && e.transparent)
      throw Bad("an indexed bitmap with a mask is kept inside the picture (record: false)" + at(n));
  } else if (n["indexed"] || n["record"] || n["at"] || n["size"] || n["transparent"]) {
    throw Bad("indexed, record, at, size and transparent are keys of bitmaps" + at(n));
  }
  return e;
}

}  // namespace

// Returns true with the bytes in out, or false with the reason in error, which is left alone on
// success. The size limit is tested after the build has filled out, so out may hold data even when
// the result is false; use it only after true.
bool picture_of_yaml(const YAML::Node& n, const std::string& base_dir, std::vector<uint8_t>* out, std::string* error,
                     TextYamlContext* texts, std::vector<PictureRecord>* records) {
  // YAML::Exception derives from std::runtime_error, so errors raised by yaml-cpp itself end in
  // the same catch as the refusals thrown here.
  try {
    check(n, {"frame", "elements"}, "a picture");
    PiecePicture p;
    if (const YAML::Node f = n["frame"]) {
      p.has_frame = true;
      p.frame = numbers<4>(f, "frame");
    }
    const YAML::Node els = n["elements"];
    if (els && !els.IsSequence()) throw Bad("elements must be a list" + at(els));
    // Elements keep the order of the list. A missing list leaves the picture without elements, and
    // picture_build decides whether that is accepted.
    if (els)
      for (const auto& e : els) p.elements.push_back(element_of(e, texts));
    std::string why;
    if (!picture_build(p, base_dir, out, &why, records)) throw Bad(why + at(n));
    if (out->size() > (64u << 20)) throw Bad("the picture is larger than 64 MB" + at(n));
    return true;
  } catch (const std::runtime_error& b) {
    *error = b.what();
    return false;
  }
}
