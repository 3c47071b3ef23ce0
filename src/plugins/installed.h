// The text list of the installed sprite plug-ins (the asset types that sprite icons can show),
// as the diagnostic selector gives it: four lines a type, each ended by a carriage return: the
// type's name, then indented by four spaces the registration's display name, the plug-in's file
// name ("???" for either when unknown) and where it is installed ("local" or "global").
#pragma once

#include <string>

namespace plux {

// In the order of the asset type list (by symbol).
std::string plux_installed_list();

}  // namespace plux
