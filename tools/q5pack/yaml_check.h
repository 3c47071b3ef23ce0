// Checks shared by the readers of a q5pack description's pictures and texts: a refusal names
// the line of the description it comes from.
#pragma once

#include <yaml-cpp/yaml.h>

#include <initializer_list>
#include <stdexcept>
#include <string>

namespace q5yaml {

// A refused value; callers catch it as std::runtime_error.
struct Bad : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// " (line N)" for a node that knows its place, else nothing.
inline std::string at(const YAML::Node& n) {
  const YAML::Mark m = n.Mark();
  return m.line >= 0 ? " (line " + std::to_string(m.line + 1) + ")" : "";
}

// A whole number from lo to hi.
inline long num(const YAML::Node& n, long lo, long hi, const char* what) {
  long v;
  try {
    v = n.as<long>();
  } catch (const YAML::Exception&) {
    throw Bad(std::string(what) + " must be a number" + at(n));
  }
  if (v < lo || v > hi) throw Bad(std::string(what) + " out of range" + at(n));
  return v;
}

// A map whose keys are all among known.
inline void check(const YAML::Node& n, std::initializer_list<const char*> known, const char* what) {
  if (!n.IsMap()) throw Bad(std::string(what) + " must be a map" + at(n));
  for (auto it = n.begin(); it != n.end(); ++it) {
    const std::string key = it->first.IsScalar() ? it->first.Scalar() : std::string();
    bool ok = false;
    for (const char* k : known) ok = ok || key == k;
    if (!ok) throw Bad("unknown key \"" + key + "\" in " + what + at(it->first));
  }
}

}  // namespace q5yaml
