// The font map in a q5pack description (see fontmap_yaml.h).
#include "fontmap_yaml.h"

#include "yaml_check.h"

namespace {

using q5yaml::at;
using q5yaml::Bad;
using q5yaml::check;
using q5yaml::num;

// Reads the font_map list of a description into PieceFontMapLine entries, one per list item and in
// the same order. An absent node gives an empty vector. A malformed line ends the reading with
// Bad, carrying the node's position, so a caller never receives part of a list.
constexpr size_t kMaxLines = 500;  // the tables stay within one field each

std::string face(const YAML::Node& n, const char* what) {
  // A missing node, a map and a list become the empty string here, so the length test below
  // refuses them with the same message as an empty name.
  const std::string s = n && n.IsScalar() ? n.Scalar() : std::string();
  if (s.empty() || s.size() > 31) throw Bad(std::string(what) + " must name a face of 1 to 31 characters" + at(n));
  return s;
}

}  // namespace

std::vector<PieceFontMapLine> font_map_of_yaml(const YAML::Node& n) {
  std::vector<PieceFontMapLine> out;
  if (!n) return out;
  if (!n.IsSequence()) throw Bad("font_map must be a list" + at(n));
  if (n.size() > kMaxLines) throw Bad("font_map has more than 500 lines" + at(n));
  for (const YAML::Node& l : n) {
    check(l, {"from", "source", "target", "map", "sizes"}, "a font_map line");
    PieceFontMapLine f;
    // Marks count lines from 0, so a line at mark 6 is stored as 7, the number an editor shows.
    f.line = l.Mark().line + 1;
    const std::string from = l["from"] && l["from"].IsScalar() ? l["from"].Scalar() : "mac";
    if (from == "mac") f.from = 2;
    else if (from == "win") f.from = 1;
    else throw Bad("from must be mac or win" + at(l["from"]));
    f.source = face(l["source"], "source");
    f.target = face(l["target"], "target");
    if (f.target == "_Default_") throw Bad("target cannot be _Default_" + at(l["target"]));
    if (const YAML::Node m = l["map"]) {
      if (m.IsScalar() && m.Scalar() == "all") f.translate = true;
      else if (m.IsScalar() && m.Scalar() == "none") f.translate = false;
      else throw Bad("map must be all or none" + at(m));
    }
    if (const YAML::Node s = l["sizes"]) {
      if (!s.IsSequence()) throw Bad("sizes must be a list of [from, to] pairs" + at(s));
      for (const YAML::Node& p : s) {
        if (!p.IsSequence() || p.size() != 2) throw Bad("a size pair must be [from, to]" + at(p));
        // The pair [12, 14] is stored as (12, 14), in list order.
        f.sizes.emplace_back(int(num(p[0], 1, 32767, "size")), int(num(p[1], 1, 32767, "size")));
      }
    }
    out.push_back(std::move(f));
  }
  return out;
}
