// The `picture` key of an icon in a q5pack description.
#pragma once

#include <yaml-cpp/yaml.h>

#include <cstdint>
#include <string>
#include <vector>

// The stored picture the node describes; false with `error` (naming the line) when it is refused.
// `base_dir` is the description's folder with its final slash (or empty).
// Its `text` elements are read with `texts` (text_yaml.h), which collects their embedded expressions.
// Bitmaps kept in records of their own go to `records` (null: refused).
struct TextYamlContext;
struct PictureRecord;
bool picture_of_yaml(const YAML::Node& n, const std::string& base_dir, std::vector<uint8_t>* out, std::string* error,
                     TextYamlContext* texts = nullptr, std::vector<PictureRecord>* records = nullptr);
