// The event selections of event responses in a q5pack description: an icon's `events` list
// (docs/q5pack.md, "Event selections").
#pragma once

#include <yaml-cpp/yaml.h>

#include <functional>
#include <string>

#include "build/piecebuild.h"

// Reads the list into the icon's properties 77 and 78; throws std::runtime_error naming the line
// when refused. `to_code_page` turns a text of the description into the piece's code page.
void event_selections_of_yaml(const YAML::Node& n, PieceIcon* icon,
                              const std::function<std::string(const std::string&, const YAML::Node&)>& to_code_page);
