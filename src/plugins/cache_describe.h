// The registry cache file as text (q5dump, tests): every folder, file, plug-in and registration
// with their entries, read through the host's own loader, so a file it shows is one the host takes.
#pragma once

#include <q5w/plux.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace plux {

// The text of a cache file's bytes; the loader's code when it refuses them (the text is empty).
VuxResult plux_cache_describe(const uint8_t* data, size_t size, std::string* out);
const char* plux_cache_error_text(VuxResult r);

}  // namespace plux
