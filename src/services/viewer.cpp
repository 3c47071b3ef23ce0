// The program's own viewer service (see viewer.h): the viewer class of the built-in library and
// its media readers.
#include "services/viewer.h"

#include <cctype>
#include <cstring>

#include "foundation/services.h"
#include "plugins/host.h"
#include "services/viewer_image.h"
#include "services/viewer_player.h"

namespace {

const std::vector<MediaReader> kReaders = {
    {"kVuxCfFormat_Q3Snd", "q3s", true},
    {"kVuxCfFormat_WAVE", "wav;wave", true},
    {"kVuxCfFormat_AIFF", "aif;aiff;aifc", true},
    {"kVuxCfFormat_AU", "au;snd", true},
    {"kVuxCfFormat_MPEG", "mp3;mp2;mpa", true},
    {"kVuxCfFormat_FLAC", "flac", true},
    {"kVuxCfFormat_OGG", "ogg;oga", true},
    {"kVuxCfFormat_PNG", "png", false},
    {"kVuxCfFormat_JPEG", "jpg;jpeg;jpe;jfif", false},
    {"kVuxCfFormat_GIF", "gif", false},
    {"kVuxCfFormat_BMP", "bmp;dib", false},
};

bool is_separator(char c) { return c == ';' || c == ',' || c == ' ' || c == '\t' || c == '|'; }

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string extension_of(const char* file) {
  std::string_view f = file ? file : "";
  const size_t slash = f.find_last_of("\\/:");
  if (slash != std::string_view::npos) f.remove_prefix(slash + 1);
  const size_t dot = f.rfind('.');
  return dot == std::string_view::npos ? std::string() : std::string(f.substr(dot + 1));
}

void copy_out(const char* text, char* out, uint32_t size) {
  if (!out || !size) return;
  const size_t n = std::min<size_t>(std::strlen(text), size - 1);
  std::memcpy(out, text, n);
  out[n] = 0;
}

// ---- the viewer's operations ----------------------------------------------------------------------
VuxResult v_ok(VuxViewer*) { return VUX_OK; }
VuxResult v_unused(VuxViewer*) { return VUX_E_UNSUPPORTED; }

VuxResult v_enumerate(VuxViewer*, void*, const VuxGuid* kind, int32_t, char*** out) {
  if (!out) return VUX_E_NOT_FOUND;
  *out = nullptr;
  const VuxGuid readers = VUX_KIND_MEDIA_READER;
  if (!kind || std::memcmp(kind, &readers, sizeof readers) != 0) return VUX_E_NOT_FOUND;
  // One block: the pointer list, then the names it points at.
  size_t bytes = (kReaders.size() + 1) * sizeof(char*);
  for (const MediaReader& r : kReaders) bytes += std::strlen(r.format) + 1;
  auto** list = static_cast<char**>(std::calloc(1, bytes));
  if (!list) return VUX_E_NO_MEMORY;
  char* names = reinterpret_cast<char*>(list + kReaders.size() + 1);
  for (size_t i = 0; i < kReaders.size(); ++i) {
    list[i] = names;
    std::strcpy(names, kReaders[i].format);
    names += std::strlen(kReaders[i].format) + 1;
  }
  *out = list;
  return VUX_OK;
}

VuxResult v_reader_for_file(VuxViewer*, const char* file, char* out, uint32_t size) {
  copy_out("", out, size);
  if (!file || !*file) return VUX_E_NO_FILE;
  const MediaReader* r = viewer_reader_for_extension(extension_of(file));
  if (!r) return VUX_E_NOT_FOUND;
  copy_out(r->format, out, size);
  return VUX_OK;
}

VuxResult v_open_with_reader(VuxViewer*, const char* reader, const char* file) {
  if (!reader || !file) return VUX_E_NOT_FOUND;
  const MediaReader* r = viewer_reader_for_extension(extension_of(file));
  return r && std::strcmp(r->format, reader) == 0 ? VUX_OK : VUX_E_NOT_FOUND;
}

VuxResult v_text_renderer(VuxViewer*, VuxUnknown** out) {
  if (out) *out = nullptr;
  return VUX_E_UNSUPPORTED;
}

VuxResult v_sound_player(VuxViewer*, VuxSoundPlayer** out) {
  if (!out) return VUX_E_NOT_FOUND;
  *out = nullptr;
  void* p = nullptr;
  const VuxResult r = plux::plugin_create_instance(plux::vux_host_session(), VUX_CLSID_SOUND_PLAYER,
                                                   VUX_IID_SOUND_PLAYER, &p);
  if (r != VUX_OK) return r;
  *out = static_cast<VuxSoundPlayer*>(p);
  return VUX_OK;
}

const VuxViewerOps kViewerOps = {
    plux::hio_query, plux::hio_addref, plux::hio_release, v_ok, v_ok, v_enumerate, v_unused, v_unused,
    v_reader_for_file, v_unused, v_unused, v_unused, v_unused, v_unused, v_unused, v_unused, v_unused,
    v_open_with_reader, v_unused, v_text_renderer, v_sound_player,
};
const void* viewer_ops() { return &kViewerOps; }

// An imported picture for the media holders: the pixels in a block of their own.
int decode_image(const uint8_t* data, uint32_t size, ImportedImage* out, char* error, int error_size) {
  DecodedImage img;
  std::string why;
  const int r = image_decode(data, size, &img, &why);
  if (error && error_size > 0) copy_out(why.c_str(), error, uint32_t(error_size));
  if (r) return r;
  MemHandle px = mem_handle_from_bytes(img.pixels.data(), uint32_t(img.pixels.size() * 4));
  if (!px) return 8;
  out->width = img.width;
  out->height = img.height;
  out->alpha = img.alpha ? 1 : 0;
  out->pixels = px;
  return 0;
}

const plux::HostInterface kViewerInterfaces[] = {{VUX_IID_VIEWER, viewer_ops}};
const plux::HostInterface kPlayerInterfaces[] = {
    {VUX_IID_SOUND_PLAYER, sound_player_ops, sound_player_extra(), sound_player_setup, sound_player_teardown}};
const plux::HostClass kViewerClass = {"VuxViewerClass", VUX_CLSID_VIEWER, 0, nullptr, nullptr, kViewerInterfaces, 1};
const plux::HostClass kPlayerClass = {"VuxSoundPlayerClass", VUX_CLSID_SOUND_PLAYER, 0, nullptr, nullptr,
                                      kPlayerInterfaces, 1};

}  // namespace

const std::vector<MediaReader>& viewer_readers() { return kReaders; }

bool file_exts_holds(std::string_view file_exts, std::string_view ext) {
  std::string want = lower(ext);
  if (!want.empty() && want[0] == '.') want.erase(0, 1);
  if (want.empty()) return false;
  const std::string list = lower(file_exts);
  size_t i = 0;
  while (i < list.size()) {
    while (i < list.size() && is_separator(list[i])) ++i;
    size_t j = i;
    while (j < list.size() && !is_separator(list[j])) ++j;
    std::string_view item(list.data() + i, j - i);
    if (item.size() >= 2 && item.substr(0, 2) == "*.") item.remove_prefix(2);
    else if (!item.empty() && item[0] == '.') item.remove_prefix(1);
    if (!item.empty() && item == want) return true;
    i = j;
  }
  return false;
}

const MediaReader* viewer_reader_for_extension(std::string_view ext) {
  for (const MediaReader& r : kReaders)
    if (file_exts_holds(r.file_exts, ext)) return &r;
  return nullptr;
}

void viewer_register() {
  plux::builtin_add_class(&kViewerClass);
  plux::builtin_add_class(&kPlayerClass);
  PluginServices p = plugin_services();
  p.image_decode = decode_image;
  services_install(p);
}
