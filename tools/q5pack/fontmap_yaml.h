// The font map in a q5pack description: the piece's `font_map` lines (docs/q5pack.md, "Font map").
#pragma once

#include <yaml-cpp/yaml.h>

#include <vector>

#include "build/fontmapbuild.h"

// The lines of a `font_map` list (none when the node is absent); throws std::runtime_error
// naming the line when refused.
std::vector<PieceFontMapLine> font_map_of_yaml(const YAML::Node& n);
