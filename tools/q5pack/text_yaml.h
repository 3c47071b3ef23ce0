// Styled texts in a q5pack description: the piece's `styles`, the `text` elements of pictures
// and the entry-field style of interactions (docs/q5pack.md, "Texts and styles").
#pragma once

#include <yaml-cpp/yaml.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "build/textbuild.h"

// What parsing texts shares across a description: the piece's styles (runs with their own look
// add styles to it), the code page conversion, and, per icon, the embedded expressions found
// (property number and source), numbered from 1600.
struct TextYamlContext {
  std::vector<PieceTextStyle>* styles = nullptr;
  std::function<std::string(const std::string&, const YAML::Node&)> to_code_page;
  std::vector<std::pair<uint16_t, std::string>> exprs;  // of the icon being read
  std::vector<int> expr_lines;
};

// The piece's styles (a list); throws std::runtime_error naming the line when refused.
std::vector<PieceTextStyle> text_styles_of_yaml(const YAML::Node& n, TextYamlContext& ctx);
// One `text` element's value; throws std::runtime_error naming the line when refused.
PieceText text_of_yaml(const YAML::Node& n, TextYamlContext& ctx);
