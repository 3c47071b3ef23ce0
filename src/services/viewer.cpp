// The program's own viewer service (see viewer.h): the viewer class of the built-in library, its
// media readers and the reader class.
#include "services/viewer.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "foundation/services.h"
#include "media/mediaelem.h"
#include "platform/win32/gdi.h"
#include "plugins/assets.h"
#include "plugins/host.h"
#include "plugins/host_utils.h"
#include "services/media_display.h"
#include "services/viewer_asset.h"
#include "services/viewer_image.h"
#include "services/viewer_player.h"
#include "services/viewer_sound.h"
#include "media/sound_header.h"
#include "services/viewer_text.h"

namespace {

// A row's format name is the key that ties the steps together: extensions or contents yield the
// name, a reader carries it, and v_open_with_reader looks it up again by exact text. The last
// field picks the path there, true for sound facts and false for a decoded picture. Lookups take
// the first matching row, so the order would matter if two rows shared an extension.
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

// scan_reader keeps registrations of this kind, and v_enumerate answers only when asked for it.
constexpr VuxGuid kKindReader = VUX_KIND_MEDIA_READER;
constexpr VuxGuid kIidAsset = VUX_IID_ASSET;
constexpr VuxGuid kIidPersist = VUX_IID_PERSIST;
// Links m_new_reader, which creates by this id, to kReaderObjectClass, which registers it; both
// must keep using the same one.
constexpr VuxGuid kClsidReaderObject =
    VUX_GUID_INIT(0x51C0A7E5, 0x0F5D, 0x4C36, 0x9B, 0x2E, 0x51, 0x7A, 0x11, 0x03, 0x5D, 0x01);
// The request used when a caller passes none. Its size, five 32-bit values or 20 bytes, also sets
// the length of the request copies below.
constexpr int32_t kWholeMedia[5] = {0, 0, 1, -1, 0x7FFFFFFF};

// A reader registration of a plug-in: its format, its extensions, its registration (one reference).
struct PluginReader {
  // exts keeps the registration's own spelling of the list; file_exts_holds deals with case, dots
  // and separators when it searches.
  std::string format, exts;
  VuxDictionary* registration = nullptr;
};
// Filled by v_start and emptied by v_stop. plugin_reader returns pointers into this vector, so
// such a pointer must not be kept across a scan or a clear.
std::vector<PluginReader> g_plugin_readers;

// Why the built-in reader last refused a media: the program's error and the reader's reason.
int g_refused = 0;
// A VuxResult has no room for a text, so the reason travels here beside g_refused. Both are
// cleared at the start of v_open_with_reader and must be read before the next open.
std::string g_refused_why;

// Splits extension lists, so "aif;aiff", "aif, aiff" and "aif|aiff" give the same items.
bool is_separator(char c) { return c == ';' || c == ',' || c == ' ' || c == '\t' || c == '|'; }

// The cast to unsigned char is needed because std::tolower is undefined for negative char values
// other than EOF.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The folder part is cut first so that a dot in a folder name is not taken for the extension:
// "C:\a.b\song.mp3" gives "mp3", "C:\a.b\song" gives an empty string. A null name is treated as
// empty.
std::string extension_of(const char* file) {
  std::string_view f = file ? file : "";
  const size_t slash = f.find_last_of("\\/:");
  if (slash != std::string_view::npos) f.remove_prefix(slash + 1);
  const size_t dot = f.rfind('.');
  return dot == std::string_view::npos ? std::string() : std::string(f.substr(dot + 1));
}

// Cuts the text to size - 1 characters and ends it with a zero: "flac" into 4 bytes becomes "fla".
// A null buffer or a zero size is left alone, so callers pass their out parameters straight
// through.
void copy_out(std::string_view text, char* out, uint32_t size) {
  if (!out || !size) return;
  const size_t n = std::min<size_t>(text.size(), size - 1);
  std::memcpy(out, text.data(), n);
  out[n] = 0;
}

// The comparison is exact and case-sensitive, unlike the one for extensions. The result points
// into the constant table and stays valid.
const MediaReader* builtin_reader(std::string_view format) {
  for (const MediaReader& r : kReaders)
    if (format == r.format) return &r;
  return nullptr;
}
// The result is good only until g_plugin_readers changes.
const PluginReader* plugin_reader(std::string_view format) {
  for (const PluginReader& r : g_plugin_readers)
    if (format == r.format) return &r;
  return nullptr;
}
// The format whose extensions hold `ext`: the plug-ins' readers first, then the built-in ones.
std::string format_for_extension(std::string_view ext) {
  // Searching the plug-ins first lets one take over an extension that a built-in reader also
  // lists.
  for (const PluginReader& r : g_plugin_readers)
    if (file_exts_holds(r.exts, ext)) return r.format;
  const MediaReader* b = viewer_reader_for_extension(ext);
  return b ? b->format : "";
}

// ---- the plug-ins' reader registrations --------------------------------------------------------
VuxResult scan_reader(VuxDictionary*, const char*, uint32_t, uint32_t, int32_t, VuxDictionary*,
                      VuxDictionary* registration, const VuxGuid*, const VuxGuid* iid, void*) {
  // Skipped registrations still answer VUX_OK, so an entry of another kind or without a format is
  // not reported to the enumeration as a failure.
  if (!iid || !registration || !plux::guid_equal(*iid, kKindReader)) return VUX_OK;
  char format[256] = {}, exts[257] = {};
  // The buffers start zeroed and Get is told one byte less than their size, so the last byte stays
  // zero and the text ends even when the value fills the rest. A missing FileExts is allowed: the
  // reader can then be found by format but not by extension.
  if (registration->ops->Get(registration, VUX_KIND_TEXT, format, sizeof format - 1, "Format") != VUX_OK || !format[0])
    return VUX_OK;
  (void)registration->ops->Get(registration, VUX_KIND_TEXT, exts, sizeof exts - 1, "FileExts");
  if (plugin_reader(format)) return VUX_OK;  // the first registration of a format wins
  // The entry outlives this callback and plugin_asset uses the registration later, so it needs its
  // own reference; forget_plugin_readers gives it back.
  VUX_ADDREF(registration);
  g_plugin_readers.push_back({format, exts, registration});
  return VUX_OK;
}
void forget_plugin_readers() {
  // The references are given back before the clear, since PluginReader has no destructor of its
  // own that would do it.
  for (PluginReader& r : g_plugin_readers) VUX_RELEASE(r.registration);
  g_plugin_readers.clear();
}

// ---- reader objects ------------------------------------------------------------------------------
struct ReaderData {
  // Empty until m_bind copies the maker's format in.
  char format[256];
  // Filled only by v_reader_for_file; a reader over a memory stream keeps it empty.
  char path[512];
  VuxStream* stream;  // one reference
  int32_t request[5];
};
// Steps from the interface to its host object and on to the data of the owning instance. This
// holds only for interfaces of the reader object class, which is why m_bind tests is_our_reader
// before using it.
ReaderData* reader_data(void* iface) { return plux::host_class_data<ReaderData>(plux::host_object_of(iface)->owner); }

VuxResult r_format(VuxMediaReader* self, char* out, uint32_t size) {
  copy_out(reader_data(self)->format, out, size);
  return VUX_OK;
}
// A reader that was never bound has no stream and answers VUX_E_NOT_FOUND. Otherwise the caller
// gets a reference of its own and must release it, as v_open_with_reader does.
VuxResult r_stream(VuxMediaReader* self, VuxStream** out) {
  if (!out) return VUX_E_NOT_FOUND;
  *out = reader_data(self)->stream;
  if (!*out) return VUX_E_NOT_FOUND;
  VUX_ADDREF(*out);
  return VUX_OK;
}
VuxResult r_path(VuxMediaReader* self, char* out, uint32_t size) {
  copy_out(reader_data(self)->path, out, size);
  return VUX_OK;
}
// A null out is accepted and simply receives nothing.
VuxResult r_request(VuxMediaReader* self, int32_t out[5]) {
  if (out) std::memcpy(out, reader_data(self)->request, sizeof kWholeMedia);
  return VUX_OK;
}
// Besides serving the calls, the address of this table marks a reader as made here; see
// is_our_reader.
const VuxMediaReaderOps kReaderOps = {plux::hio_query, plux::hio_addref, plux::hio_release,
                                      r_format, r_stream, r_path, r_request};
const void* reader_ops() { return &kReaderOps; }
// The zeroed stream pointer is what lets m_bind and reader_term tell an unbound reader from a
// bound one.
VuxResult reader_init(VuxClassInstance* inst) {
  std::memset(plux::host_class_data<ReaderData>(inst), 0, sizeof(ReaderData));
  return VUX_OK;
}
// Gives back the reference that m_bind took; a reader that was never bound has nothing to release.
void reader_term(VuxClassInstance* inst) {
  ReaderData* d = plux::host_class_data<ReaderData>(inst);
  if (d->stream) VUX_RELEASE(d->stream);
  d->stream = nullptr;
}
// Another implementation of the same interface would have a different table and no ReaderData
// behind it, so m_bind must not write into it.
bool is_our_reader(VuxMediaReader* r) { return r && r->ops == &kReaderOps; }

// ---- the reader class: makes readers, binds them, tells a stream's format ----------------------
struct MakerData {
  // Stays empty until f_set_format runs, and m_bind refuses to work while it is empty.
  char format[256];
  int32_t request[5];
};
// The maker and format interfaces of one instance lead to the same data, which is how a format set
// through one reaches Bind on the other.
MakerData* maker_data(void* iface) { return plux::host_class_data<MakerData>(plux::host_object_of(iface)->owner); }

// Makes the reader through the host session by class id. It comes back unbound, with no format and
// no stream, until m_bind fills it.
VuxResult m_new_reader(VuxMediaReaderMaker*, VuxMediaReader** out) {
  if (!out) return VUX_E_NOT_FOUND;
  *out = nullptr;
  void* p = nullptr;
  const VuxGuid iid = VUX_IID_MEDIA_READER;
  if (VuxResult r = plux::plugin_create_instance(plux::vux_host_session(), kClsidReaderObject, iid, &p)) return r;
  *out = static_cast<VuxMediaReader*>(p);
  return VUX_OK;
}
// Copies the maker's current format into the reader, so SetFormat must come first. A later
// SetFormat does not alter readers already bound.
VuxResult m_bind(VuxMediaReaderMaker* self, VuxMediaReader* reader, VuxStream* stream, const int32_t request[5]) {
  if (!is_our_reader(reader) || !stream) return VUX_E_NOT_FOUND;
  const MakerData* m = maker_data(self);
  if (!m->format[0]) return VUX_E_BAD_STATE;
  ReaderData* d = reader_data(reader);
  // The new reference is taken before the old one is dropped: when a reader is bound again to the
  // stream it already holds, releasing first could destroy that stream.
  VUX_ADDREF(stream);
  if (d->stream) VUX_RELEASE(d->stream);
  d->stream = stream;
  std::memcpy(d->format, m->format, sizeof d->format);
  std::memcpy(d->request, request ? request : kWholeMedia, sizeof kWholeMedia);
  return VUX_OK;
}
// Names the format from at most the first 64 bytes. The result of Peek is not tested; got starts
// at 0 and tells viewer_format_of_contents how many bytes count. On failure out holds an empty
// string.
VuxResult m_identify(VuxMediaReaderMaker*, VuxStream* stream, char* out, uint32_t size) {
  copy_out("", out, size);
  if (!stream) return VUX_E_NOT_FOUND;
  uint8_t head[64] = {};
  uint32_t got = 0;
  (void)stream->ops->Peek(stream, head, sizeof head, &got);
  const char* name = viewer_format_of_contents(head, got);
  if (!*name) return VUX_E_NOT_FOUND;
  copy_out(name, out, size);
  return VUX_OK;
}
// A format name longer than 255 characters is cut to fit. The name is not checked against the
// known readers here; an unknown one is refused when the reader is opened.
VuxResult f_set_format(VuxMediaReaderFormat* self, const char* format, const int32_t request[5]) {
  if (!format) return VUX_E_NOT_FOUND;
  MakerData* m = maker_data(self);
  copy_out(format, m->format, sizeof m->format);
  std::memcpy(m->request, request ? request : kWholeMedia, sizeof kWholeMedia);
  return VUX_OK;
}
const VuxMediaReaderMakerOps kMakerOps = {plux::hio_query, plux::hio_addref, plux::hio_release,
                                          m_new_reader, m_bind, m_identify};
const VuxMediaReaderFormatOps kFormatOps = {plux::hio_query, plux::hio_addref, plux::hio_release, f_set_format};
const void* maker_ops() { return &kMakerOps; }
const void* format_ops() { return &kFormatOps; }
// Leaves the format empty, which is the state m_bind recognises as not yet set.
VuxResult maker_init(VuxClassInstance* inst) {
  std::memset(plux::host_class_data<MakerData>(inst), 0, sizeof(MakerData));
  return VUX_OK;
}

// A stream over a copy of the bytes, open for reading; one reference for the caller.
VuxResult memory_stream(const uint8_t* data, uint32_t size, VuxStream** out) {
  *out = nullptr;
  void *s = nullptr, *c = nullptr;
  // Asks for two interfaces of one new object, the stream itself and the control that gives it its
  // buffer. Each carries a reference and must be released separately.
  if (VuxResult r = plux::vux_create_with(VUX_CLSID_HANDLE_STREAM, VUX_IID_HANDLE_STREAM, &s,
                                          VUX_IID_HANDLE_STREAM_CONTROL, &c))
    return r;
  auto* stream = static_cast<VuxStream*>(s);
  auto* control = static_cast<VuxHandleStreamControl*>(c);
  MemHandle h = mem_handle_from_bytes(data, size);
  // A null handle counts as a memory failure only when there were bytes to copy; an empty media
  // goes on with no handle.
  VuxResult r = h || !size ? VUX_OK : VUX_E_NO_MEMORY;
  if (r == VUX_OK) r = control->ops->SetBuffer(control, size, 0, plux::handle_value(h), size, 1024);
  // This must stay ahead of Open. Here a failure means that SetBuffer did not take the handle, so
  // it is freed; once SetBuffer has succeeded the handle belongs to the stream, and a failing Open
  // must not free it.
  if (r != VUX_OK && h) mem_free_handle(h);
  if (r == VUX_OK) r = stream->ops->Open(stream, 0, 1);
  VUX_RELEASE(control);
  if (r != VUX_OK) {
    VUX_RELEASE(stream);
    return r;
  }
  *out = stream;
  return VUX_OK;
}

// The stream's bytes from its start.
VuxResult stream_bytes(VuxStream* s, std::vector<uint8_t>* out) {
  // The stream may already be open and partly read, as the streams made in this file are open
  // before they reach a reader. That answer is accepted, and the position is then set back to the
  // start.
  VuxResult r = s->ops->Open(s, 0, 1);
  if (r != VUX_OK && r != VUX_E_STREAM_OPEN) return r;
  if ((r = s->ops->SetPosition(s, 0)) != VUX_OK) return r;
  uint32_t size = 0;
  if ((r = s->ops->GetSize(s, &size)) != VUX_OK) return r;
  // Checked before the vector is sized, so a huge reported size does not lead to a huge
  // allocation.
  if (size > kMediaFileLimit) return VUX_E_NO_MEMORY;
  out->assign(size, 0);
  uint32_t got = 0;
  r = size ? s->ops->Read(s, out->data(), size, &got) : VUX_OK;
  // The byte count decides, not the status alone. With size 100 and got 60 the result is Read's
  // own error, or VUX_E_IO if Read reported success. An empty stream passes with no bytes.
  if (got < size) return r != VUX_OK ? r : VUX_E_IO;
  return VUX_OK;
}

// What a sound's bytes hold: the internal format's header (its playable samples, never more than
// the data holds), or what the sound file decodes to (16-bit samples). False with the reason.
bool sound_facts(const std::vector<uint8_t>& bytes, bool internal, SoundFacts* out, std::string* why) {
  // Lengths are held in 32-bit signed fields, so larger values are capped before the cast rather
  // than wrapped.
  out->bytes = int32_t(std::min<size_t>(bytes.size(), INT32_MAX));
  // The format name alone is not enough: bytes stored under the internal format may be a whole
  // sound file, and those go to the decoder below.
  if (internal && !sound_bytes_are_file(bytes.data(), bytes.size())) {
    SoundHeader h;
    if (!sound_header_read(bytes.data(), bytes.size(), &h, why)) return false;
    out->samples = h.playable;
    out->channels = h.channels;
    out->bits = h.bits;
    // Adding 0.5 before the cut rounds to the nearest whole rate: 22050.6 becomes 22051.
    out->rate = int32_t(h.rate + 0.5);
    out->data_rate = h.data_rate;
    return true;
  }
  DecodedSound d;
  if (!sound_decode(bytes.data(), bytes.size(), false, &d, why)) return false;
  out->samples = int32_t(std::min<size_t>(d.frames(), INT32_MAX));
  out->channels = d.channels;
  out->bits = 16;
  out->rate = int32_t(d.rate + 0.5);
  // Two bytes for each 16-bit sample: 44100 frames with 2 channels give 176400 bytes a second. The
  // cap is applied while the value is still a double, because casting an out-of-range double is
  // undefined.
  out->data_rate = int32_t(std::min<double>(d.rate * d.channels * 2 + 0.5, INT32_MAX));
  return true;
}

// ---- the viewer's operations ----------------------------------------------------------------------
VuxResult v_start(VuxViewer*) {
  // Clearing first makes a repeated start a fresh scan. Otherwise scan_reader would keep the old
  // registration of a format and pass over the new one.
  forget_plugin_readers();
  plux::vux_plux_enumerate(scan_reader, nullptr, 1);
  return VUX_OK;
}
VuxResult v_stop(VuxViewer*) {
  forget_plugin_readers();
  return VUX_OK;
}
// Fills the slots of kViewerOps that this viewer does not serve, so a call there gets an answer
// instead of a null pointer.
VuxResult v_unused(VuxViewer*) { return VUX_E_UNSUPPORTED; }

// Returns the reader formats as a list of strings closed by a null pointer. Other kinds get
// VUX_E_NOT_FOUND and a null list.
VuxResult v_enumerate(VuxViewer*, void*, const VuxGuid* kind, int32_t, char*** out) {
  if (!out) return VUX_E_NOT_FOUND;
  *out = nullptr;
  if (!kind || !plux::guid_equal(*kind, kKindReader)) return VUX_E_NOT_FOUND;
  std::vector<std::string> names;
  for (const PluginReader& r : g_plugin_readers) names.push_back(r.format);
  // A built-in format that a plug-in also registers is left out, so its name does not appear
  // twice.
  for (const MediaReader& r : kReaders)
    if (!plugin_reader(r.format)) names.push_back(r.format);
  // One block: the pointer list, then the names it points at.
  size_t bytes = (names.size() + 1) * sizeof(char*);
  // Each name needs its closing zero too. With 8-byte pointers, two names of 17 characters take 3
  // * 8 + 2 * 18 = 60 bytes.
  for (const std::string& n : names) bytes += n.size() + 1;
  // calloc leaves the extra pointer after the last name null, which ends the list. Names and
  // pointers share the block, so one free gives back both.
  auto** list = static_cast<char**>(std::calloc(1, bytes));
  if (!list) return VUX_E_NO_MEMORY;
  char* text = reinterpret_cast<char*>(list + names.size() + 1);
  for (size_t i = 0; i < names.size(); ++i) {
    list[i] = text;
    std::memcpy(text, names[i].c_str(), names[i].size() + 1);
    text += names[i].size() + 1;
  }
  *out = list;
  return VUX_OK;
}

// Asks the plug-ins before the table, the same order as opening uses, so the extensions belong to
// the reader that would be chosen.
VuxResult v_reader_extensions(VuxViewer*, const char* format, char* out, uint32_t size) {
  copy_out("", out, size);
  if (!format) return VUX_E_NOT_FOUND;
  if (const PluginReader* p = plugin_reader(format)) {
    copy_out(p->exts, out, size);
    return VUX_OK;
  }
  const MediaReader* b = builtin_reader(format);
  if (!b) return VUX_E_NOT_FOUND;
  copy_out(b->file_exts, out, size);
  return VUX_OK;
}

// Judges by the extension in the name and does not open the file, so the file need not exist.
VuxResult v_format_for_file(VuxViewer*, const char* file, char* out, uint32_t size) {
  copy_out("", out, size);
  if (!file || !*file) return VUX_E_NO_FILE;
  const std::string f = format_for_extension(extension_of(file));
  if (f.empty()) return VUX_E_NOT_FOUND;
  copy_out(f, out, size);
  return VUX_OK;
}

// A reader of a stream under a format, made through the reader class; one reference.
VuxResult reader_on_stream(VuxStream* stream, const std::string& format, VuxMediaReader** out) {
  *out = nullptr;
  void *m = nullptr, *f = nullptr;
  if (VuxResult r = plux::vux_create_with(VUX_CLSID_MEDIA_READER, VUX_IID_MEDIA_READER_MAKER, &m,
                                          VUX_IID_MEDIA_READER_FORMAT, &f))
    return r;
  auto* maker = static_cast<VuxMediaReaderMaker*>(m);
  auto* fmt = static_cast<VuxMediaReaderFormat*>(f);
  VuxMediaReader* reader = nullptr;
  // The order is fixed: Bind copies the format that SetFormat stored and needs the reader that
  // NewReader made.
  VuxResult r = fmt->ops->SetFormat(fmt, format.c_str(), kWholeMedia);
  if (r == VUX_OK) r = maker->ops->NewReader(maker, &reader);
  if (r == VUX_OK) r = maker->ops->Bind(maker, reader, stream, kWholeMedia);
  // The maker's two interfaces are no longer needed once Bind has copied its data into the reader,
  // whatever the outcome.
  VUX_RELEASE(fmt);
  VUX_RELEASE(maker);
  if (r != VUX_OK) {
    // Reached when Bind failed after NewReader had worked. The caller's stream reference is not
    // touched on either path; a bound reader holds one of its own.
    if (reader) VUX_RELEASE(reader);
    return r;
  }
  *out = reader;
  return VUX_OK;
}

VuxResult v_reader_for_file(VuxViewer*, const char* file, VuxMediaReader** out) {
  if (!out) return VUX_E_NOT_FOUND;
  *out = nullptr;
  if (!file || !*file) return VUX_E_NO_FILE;
  const std::string format = format_for_extension(extension_of(file));
  if (format.empty()) return VUX_E_NOT_FOUND;
  // The reader reads the file through the file stream as it goes, not a copy of it in memory.
  void *f = nullptr, *s = nullptr;
  if (VuxResult r = plux::vux_create_with(VUX_CLSID_FILE_STREAM, VUX_IID_FILE_STREAM, &f, VUX_IID_STREAM, &s)) return r;
  auto* fs = static_cast<VuxFileStream*>(f);
  auto* stream = static_cast<VuxStream*>(s);
  VuxResult r = fs->ops->SetFile(fs, file, 0);
  // The file interface was needed only to name the file; the stream interface holds its own
  // reference to the same object.
  VUX_RELEASE(fs);
  if (r == VUX_OK) r = stream->ops->Open(stream, 0, 1);
  if (r != VUX_OK) {
    VUX_RELEASE(stream);
    // Running out of memory is passed on as it is; other failures to name or open the file are
    // reported as VUX_E_NO_FILE.
    return r == VUX_E_NO_MEMORY ? r : VUX_E_NO_FILE;
  }
  r = reader_on_stream(stream, format, out);
  // The reader took its own reference in m_bind, so this one is given back whether or not the
  // reader was made.
  VUX_RELEASE(stream);
  // Writing into the reader's data directly is allowed because reader_on_stream makes its readers
  // through this file's own class. Paths over 511 characters are cut.
  if (r == VUX_OK) copy_out(file, reader_data(*out)->path, sizeof ReaderData::path);
  return r;
}

// The asset of a plug-in's reader registration, loaded from the stream.
VuxResult plugin_asset(const PluginReader& p, VuxStream* stream, VuxAsset** out) {
  VuxRegistryCache* reg = plux::vux_plux_registry();
  if (!reg) return VUX_E_BAD_STATE;
  void* a = nullptr;
  if (VuxResult r = reg->ops->CreateForRegistration(reg, p.registration, &kIidAsset, &a)) return r;
  // Success with a null pointer is turned into an error, so the code below can rely on the asset.
  if (!a) return VUX_E_NO_INTERFACE;
  auto* asset = static_cast<VuxAsset*>(a);
  void* q = nullptr;
  VuxResult r = VUX_QUERY(asset, &kIidPersist, &q);
  if (r == VUX_OK && q) {
    auto* persist = static_cast<VuxPersist*>(q);
    // A fresh stream is opened and one that is already open is rewound, so that Load begins at the
    // first byte in both cases.
    r = stream->ops->Open(stream, 0, 1);
    if (r == VUX_E_STREAM_OPEN) r = stream->ops->SetPosition(stream, 0);
    if (r == VUX_OK) r = persist->ops->Load(persist, stream);
    VUX_RELEASE(persist);
  }
  // Covers a failed query, open, rewind or load: the half-made asset is released and out keeps the
  // null its caller set.
  if (r != VUX_OK) {
    VUX_RELEASE(asset);
    return r;
  }
  *out = asset;
  return VUX_OK;
}

// The reader's format picks one of four ways: a plug-in's asset, a decoded picture, the facts of a
// sound, or a refusal. On success out holds the asset and type the format name.
VuxResult v_open_with_reader(VuxViewer*, VuxMediaReader* reader, VuxAsset** out, char* type, uint32_t size) {
  // Cleared before the first return, so that viewer_open_media cannot read the reason of an
  // earlier refusal.
  g_refused = 0;
  g_refused_why.clear();
  copy_out("", type, size);
  if (!out) return VUX_E_NOT_FOUND;
  *out = nullptr;
  if (!reader) return VUX_E_NOT_FOUND;
  char format[256] = {};
  (void)reader->ops->Format(reader, format, sizeof format);
  VuxStream* stream = nullptr;
  if (VuxResult r = reader->ops->Stream(reader, &stream)) return r;
  VuxResult r = VUX_OK;
  // Tested before the built-in table so that a plug-in can replace the reader of a built-in
  // format.
  if (const PluginReader* p = plugin_reader(format)) {
    r = plugin_asset(*p, stream, out);
  } else if (const MediaReader* b = builtin_reader(format); b && !b->sound) {
    std::vector<uint8_t> bytes;
    r = stream_bytes(stream, &bytes);
    DecodedImage img;
    if (r == VUX_OK) {
      if (const int e = image_decode(bytes.data(), bytes.size(), &img, &g_refused_why)) {
        // The exact program error is kept here because the result below is coarser: several
        // decoder errors become VUX_E_BAD_STATE.
        g_refused = e;
        r = e == kMediaErrNoMemory ? VUX_E_NO_MEMORY : e == 8012 ? plux::vux_code_from_error(e) : VUX_E_BAD_STATE;
      }
    }
    if (r == VUX_OK) r = image_asset_new(std::move(img), out);
  } else if (b) {
    std::vector<uint8_t> bytes;
    r = stream_bytes(stream, &bytes);
    SoundFacts facts;
    if (r == VUX_OK && !sound_facts(bytes, std::string(format) == "kVuxCfFormat_Q3Snd", &facts, &g_refused_why)) {
      g_refused = 8012;
      r = plux::vux_code_from_error(8012);
    }
    if (r == VUX_OK) {
      facts.format = format;
      r = sound_asset_new(std::move(facts), out);
    }
  } else {
    g_refused = 8012;
    g_refused_why = "no reader of the viewer plays this format";
    r = plux::vux_code_from_error(8012);
  }
  // Gives back the reference from reader->Stream on every path after it was obtained.
  VUX_RELEASE(stream);
  // The name is cut to 31 characters even if the buffer is larger, and again by copy_out if it is
  // smaller.
  if (r == VUX_OK) copy_out(std::string_view(format).substr(0, 31), type, size);
  return r;
}

VuxResult v_text_renderer(VuxViewer*, VuxTextRenderer** out) {
  if (!out) return VUX_E_NOT_FOUND;
  return text_renderer_new(out);
}

// Creates the player through the host by class id, so kPlayerClass must have been registered
// first.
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

// The entries are matched to the interface's slots by position, so the v_unused entries hold
// places and must not be removed or moved.
const VuxViewerOps kViewerOps = {
    plux::hio_query, plux::hio_addref, plux::hio_release, v_start, v_stop, v_enumerate, v_reader_extensions,
    v_format_for_file, v_reader_for_file, v_unused, v_unused, v_unused, v_unused, v_unused, v_unused, v_unused,
    v_unused, v_open_with_reader, v_unused, v_text_renderer, v_sound_player,
};
const void* viewer_ops() { return &kViewerOps; }

const plux::HostInterface kViewerInterfaces[] = {{VUX_IID_VIEWER, viewer_ops}};
// This interface brings its own extra data size, setup and teardown, so the class entry below
// needs no instance data or hooks.
const plux::HostInterface kPlayerInterfaces[] = {
    {VUX_IID_SOUND_PLAYER, sound_player_ops, sound_player_extra(), sound_player_setup, sound_player_teardown}};
// Both interfaces sit on one instance, which is what lets them share MakerData. The count in
// kReaderClass must match the entries here.
const plux::HostInterface kReaderClassInterfaces[] = {{VUX_IID_MEDIA_READER_MAKER, maker_ops},
                                                      {VUX_IID_MEDIA_READER_FORMAT, format_ops}};
const plux::HostInterface kReaderObjectInterfaces[] = {{VUX_IID_MEDIA_READER, reader_ops}};
// No instance data: what the viewer remembers is in this file's globals, so all instances would
// share it.
const plux::HostClass kViewerClass = {"VuxViewerClass", VUX_CLSID_VIEWER, 0, nullptr, nullptr, kViewerInterfaces, 1};
const plux::HostClass kPlayerClass = {"VuxSoundPlayerClass", VUX_CLSID_SOUND_PLAYER, 0, nullptr, nullptr,
                                      kPlayerInterfaces, 1};
// There is no cleanup hook because MakerData holds plain values and no references.
const plux::HostClass kReaderClass = {"VuxMediaReaderClass", VUX_CLSID_MEDIA_READER, sizeof(MakerData), maker_init,
                                      nullptr, kReaderClassInterfaces, 2};
// Unlike the maker, this class needs its cleanup hook, since ReaderData may hold a stream
// reference.
const plux::HostClass kReaderObjectClass = {"VuxMediaReaderObjectClass", kClsidReaderObject, sizeof(ReaderData),
                                            reader_init, reader_term, kReaderObjectInterfaces, 1};

}  // namespace

// Wraps the bytes in a stream, settles the format, binds a reader and lets the viewer open it.
// Returns 0 with one asset reference in out, or a program error code with out null. Two kinds of
// failure run side by side, r for interface calls and code for program errors, and each step goes
// on only while both are clear.
int viewer_open_media(const uint8_t* data, uint32_t size, const char* stored_format, VuxAsset** out, std::string* why) {
  *out = nullptr;
  why->clear();
  VuxViewer* viewer = plux::vux_viewer();
  if (!viewer || !viewer->ops->OpenWithReader) return 8011;
  int code = 0;
  VuxStream* stream = nullptr;
  VuxMediaReader* reader = nullptr;
  VuxAsset* asset = nullptr;
  VuxResult r = memory_stream(data, size, &stream);
  char format[256] = {};
  if (r == VUX_OK) {
    void *m = nullptr;
    r = plux::plugin_create_instance(plux::vux_host_session(), VUX_CLSID_MEDIA_READER, VUX_IID_MEDIA_READER_MAKER, &m);
    if (r == VUX_OK) {
      auto* maker = static_cast<VuxMediaReaderMaker*>(m);
      // The contents name the format; media they do not name goes to the reader of the format
      // its holder stores.
      if (maker->ops->Identify(maker, stream, format, sizeof format) != VUX_OK) {
        // The length test keeps the strcpy inside the buffer: at most 255 characters plus the
        // closing zero.
        if (stored_format && *stored_format && std::strlen(stored_format) < sizeof format) {
          std::strcpy(format, stored_format);
        } else {
          code = 8012;
          *why = "the data is in no image format the viewer reads";
        }
      }
      VUX_RELEASE(maker);
    }
  }
  if (r == VUX_OK && !code) r = reader_on_stream(stream, format, &reader);
  char type[33] = {};
  if (r == VUX_OK && !code) {
    r = viewer->ops->OpenWithReader(viewer, reader, &asset, type, sizeof type);
    // Set only when a built-in reader refused the media or no reader was found. A failing plug-in
    // leaves it 0, and the result is then translated below.
    if (r != VUX_OK && g_refused) {
      code = g_refused;
      *why = g_refused_why;
    }
  }
  if (r != VUX_OK && !code) code = plux::vux_error_to_code(r);
  // A viewer that reports success without giving an asset is still treated as a failure, so
  // callers that get 0 can use the asset.
  if (!code && !asset) code = 8012;
  if (reader) VUX_RELEASE(reader);
  if (stream) VUX_RELEASE(stream);
  if (code) {
    if (asset) VUX_RELEASE(asset);
    if (why->empty()) *why = plux::vux_failure_text(r);
    return code;
  }
  *out = asset;
  return 0;
}

namespace {

// An imported picture through the viewer (viewer_open_media), its asset held by an asset media
// object and drawn once into a 32-bit picture of its bounds.
int import_picture(const uint8_t* data, uint32_t size, ImportedImage* out, char* error, int error_size) {
  // A negative size is turned into 0 first; cast straight to unsigned it would look like a very
  // large buffer.
  copy_out("", error, error_size > 0 ? uint32_t(error_size) : 0);
  std::string why;
  VuxAsset* asset = nullptr;
  // No stored format is passed, so a picture whose contents are not recognised is refused here.
  int code = viewer_open_media(data, size, nullptr, &asset, &why);
  VuxResult r = VUX_OK;
  // With nothrow a failed allocation gives null and becomes an error code instead of an exception.
  auto* object = code ? nullptr : new (std::nothrow) plux::MediaAssetObject();
  if (!code && !object) code = 8;
  if (object) {
    int32_t b[4] = {};
    // Attach, prepare and bounds build on one another, so each runs only if the one before
    // succeeded.
    r = plux::asset_attach(object, asset, 0);
    if (r == VUX_OK) r = plux::asset_object_prepare(object);
    if (r == VUX_OK) r = plux::asset_get_bounds(object, b);
    // The bounds are in the order top, left, bottom, right: {0, 0, 100, 200} gives w = 200 and h =
    // 100.
    const int w = b[3] - b[1], h = b[2] - b[0];
    // The call result is tested first, because after a failure the bounds may still be zero and
    // would be reported as an empty picture. The area is computed in 64 bits for the limit.
    if (r != VUX_OK) code = plux::vux_error_to_code(r);
    else if (w <= 0 || h <= 0) code = 5000;
    else if (w > kImageMaxSide || h > kImageMaxSide || int64_t(w) * h > kImageMaxPixels) code = 8;
    // Zeroed memory matters: a pixel the asset does not paint keeps a top byte of 0, which the
    // alpha test below counts as not opaque.
    MemHandle px = code ? MemHandle{} : mem_alloc_handle(uint32_t(w) * uint32_t(h) * 4, kMemMoveZero);
    if (!code && !px) code = 8;
    if (!code) {
      BITMAPINFO bi{};
      bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
      bi.bmiHeader.biWidth = w;
      // A negative height makes the rows run from the top down, so the first pixel in memory is
      // the top left one.
      bi.bmiHeader.biHeight = -h;
      bi.bmiHeader.biPlanes = 1;
      bi.bmiHeader.biBitCount = 32;
      auto* bits = mem_addr_as<uint32_t>(px);
      // The context is made over bi and the pixel memory by address, so both must stay in place
      // until it is released.
      const VuxContextDescription d{2, 0, reinterpret_cast<uintptr_t>(&bi), reinterpret_cast<uintptr_t>(bits), 0};
      void* gc = nullptr;
      r = plux::host_gc_from_description(&d, &gc);
      if (r == VUX_OK) {
        VuxAssetDrawRecord rec{};
        // The rectangle takes top, left, bottom, right, hence h before w.
        rec.dest = VuxRect{0, 0, h, w};
        VuxAssetState state;
        plux::asset_state_pair(state);
        r = object->asset->ops->Draw(object->asset, &rec, state, static_cast<VuxGraphicsContext*>(gc));
        // Released before the pixels are examined and before their handle is freed or handed over.
        VUX_RELEASE(static_cast<VuxGraphicsContext*>(gc));
      }
      if (r != VUX_OK) {
        code = plux::vux_error_to_code(r);
        // Ownership of the handle splits here: freed after a failed draw, otherwise passed to the
        // caller in out->pixels.
        mem_free_handle(px);
      } else {
        out->width = w;
        out->height = h;
        // One pixel with a top byte other than 0xFF is enough: 0x80FFFFFF sets alpha to 1, while a
        // picture of only 0xFF top bytes gives 0.
        out->alpha = std::any_of(bits, bits + size_t(w) * h, [](uint32_t p) { return (p >> 24) != 0xFF; }) ? 1 : 0;
        out->pixels = px;
      }
    }
    // Runs after failures too, and before the asset reference from viewer_open_media is given
    // back.
    object->destroy();
  }
  if (asset) VUX_RELEASE(asset);
  if (code && why.empty()) why = plux::vux_failure_text(r);
  copy_out(why, error, error_size > 0 ? uint32_t(error_size) : 0);
  return code;
}

}  // namespace

const std::vector<MediaReader>& viewer_readers() { return kReaders; }

// Compares whole items without regard to case, and a leading dot or "*." is dropped: ".AIFF" is
// found in "*.aif; *.aiff", but "jp" is not found in "jpg;jpeg". An empty extension matches
// nothing.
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
    // Empty when the list ends in separators; the test below passes over it and the loop then
    // stops.
    std::string_view item(list.data() + i, j - i);
    if (item.size() >= 2 && item.substr(0, 2) == "*.") item.remove_prefix(2);
    else if (!item.empty() && item[0] == '.') item.remove_prefix(1);
    if (!item.empty() && item == want) return true;
    i = j;
  }
  return false;
}

// Knows the built-in table only; format_for_extension also asks the plug-ins.
const MediaReader* viewer_reader_for_extension(std::string_view ext) {
  for (const MediaReader& r : kReaders)
    if (file_exts_holds(r.file_exts, ext)) return &r;
  return nullptr;
}

// Returns an empty string, not null, when nothing matches, so callers test the first character.
// Pictures are tried first. The names must equal those in kReaders, or v_open_with_reader would
// not find a reader for them.
const char* viewer_format_of_contents(const uint8_t* p, size_t n) {
  if (const char* image = image_format_name(image_format_of(p, n)); *image) return image;
  auto at = [&](size_t off, const char* tag) {
    const size_t len = std::strlen(tag);
    // The length is tested before the bytes are read: "WAVE" at offset 8 needs at least 12 bytes.
    return n >= off + len && std::memcmp(p + off, tag, len) == 0;
  };
  // RIFF and FORM are containers for many kinds of data, so the type at offset 8 must match as
  // well; the four bytes between hold a length.
  if (at(0, "RIFF") && at(8, "WAVE")) return "kVuxCfFormat_WAVE";
  if (at(0, "FORM") && (at(8, "AIFF") || at(8, "AIFC"))) return "kVuxCfFormat_AIFF";
  if (at(0, ".snd")) return "kVuxCfFormat_AU";
  if (at(0, "fLaC")) return "kVuxCfFormat_FLAC";
  if (at(0, "OggS")) return "kVuxCfFormat_OGG";
  // Last because it is the loosest test: without an ID3 tag it needs only eleven set bits. FF FB
  // passes, since FB & E0 is E0; the FF D8 of a JPEG does not, since D8 & E0 is C0.
  if (at(0, "ID3") || (n >= 2 && p[0] == 0xFF && (p[1] & 0xE0) == 0xE0)) return "kVuxCfFormat_MPEG";
  return "";
}

namespace {

// The reader of a file extension (a whole item of a reader's list), or of bytes by their contents.
int reader_format(const char* ext, const uint8_t* data, uint32_t size, char* out, int out_size) {
  // A negative size becomes 0, which makes copy_out leave the buffer alone.
  const uint32_t n = uint32_t(std::max(out_size, 0));
  copy_out("", out, n);
  std::string name;
  if (ext) {
    name = format_for_extension(ext);  // the plug-ins' readers too
  } else {
    name = viewer_format_of_contents(data, size);
  }
  // The buffer already holds an empty string at this point, so a caller does not see an old name.
  if (name.empty()) return 8006;
  copy_out(name, out, n);
  return 0;
}

}  // namespace

// The class descriptions are handed over by address, which works because they are constants that
// live as long as the program.
void viewer_register() {
  plux::builtin_add_class(&kViewerClass);
  plux::builtin_add_class(&kPlayerClass);
  plux::builtin_add_class(&kReaderClass);
  // Needed although callers do not ask for it by name: m_new_reader creates its readers through
  // the host by this class's id.
  plux::builtin_add_class(&kReaderObjectClass);
  plux::builtin_add_class(&plux::kFileStreamClass);  // the readers of local files read through it
  image_asset_register();
  text_renderer_register();
  // Starts from the services already installed and replaces three of them, so that the rest
  // survive the install below.
  PluginServices p = plugin_services();
  p.image_decode = import_picture;
  p.reader_format = reader_format;
  p.sound_describe = sound_describe_bytes;
  services_install(p);
  media_display_install();
}
