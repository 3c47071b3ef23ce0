// Digital movies: the formats the player's movie driver offers, and the movie decoder module
// loaded at the first open (see ffmovie.h).
#include "media/ffmovie.h"

#include <iterator>

#include "platform/file/lazy_library.h"

namespace {

// Offers the table of movie formats and opens movies by forwarding to the decoder module. Both
// open calls and ffmovie_module_load go through module(), which looks up the module's table,
// checks its version and words the reason for a failure. The caller owns the movie that comes
// back.
const MovieFormat kFormats[] = {
    {"AVI movie", "AVI movies (*.avi)|*.avi|"},
    {"MPEG movie", "MPEG movies (*.mpg;*.mpeg;*.m1v;*.m2v)|*.mpg;*.mpeg;*.mpe;*.m1v;*.m2v;*.vob|"},
    {"QuickTime movie", "QuickTime movies (*.mov;*.qt)|*.mov;*.qt|"},
    {"MP4 movie", "MP4 movies (*.mp4;*.m4v)|*.mp4;*.m4v|"},
};

// The module's table, or null with the reason.
const FfMovieModule* module(std::string* why) {
  std::string reason;
  const auto* m = static_cast<const FfMovieModule*>(program_module_symbol(kFfMovieModule, "q5w_movie_module", &reason));
  // A table of another version may lay out its function pointers differently, so it is turned away
  // before either of them is called.
  if (m && m->version != kFfMovieModuleVersion) {
    m = nullptr;
    reason = std::string(kFfMovieModule) + ": another version of the movie decoder";
  }
  if (!m && why) *why = "the movie decoder cannot be loaded (" + reason + ")";
  return m;
}

}  // namespace

const MovieFormat* ffmovie_formats(int* count) {
  if (count) *count = int(std::size(kFormats));
  return kFormats;
}

bool ffmovie_module_load(std::string* why) { return module(why) != nullptr; }

std::unique_ptr<FfMovie> FfMovie::open_file(const std::string& path, std::string* error, const MovieLimits& limits) {
  std::string scratch;
  // The module's functions are never given a null error, so a caller's null is replaced by a local
  // string that is thrown away on return.
  if (!error) error = &scratch;
  const FfMovieModule* m = module(error);
  return std::unique_ptr<FfMovie>(m ? m->open_file(path, error, limits) : nullptr);
}

std::unique_ptr<FfMovie> FfMovie::open_bytes(std::vector<uint8_t> bytes, std::string* error, const MovieLimits& limits) {
  std::string scratch;
  if (!error) error = &scratch;
  const FfMovieModule* m = module(error);
  return std::unique_ptr<FfMovie>(m ? m->open_bytes(std::move(bytes), error, limits) : nullptr);
}
