// Piece access and alerts: a plug-in's alert, the entry to the running piece, and piece access
// (pictures of display icons, expressions, icons by title, variables, palettes, locating files,
// the presentation window's device context, events).
#include <cstring>
#include <string>

#include "foundation/message.h"
#include "foundation/services.h"
#include "platform/win32/file.h"
#include "platform/win32/window.h"
#include "plugins/host.h"
#include "plugins/host_graphics.h"
#include "plugins/host_piece.h"
#include "plugins/host_values.h"
#include "plugins/senders.h"
#include "script/lang/expr.h"
#include "script/vars/uservar.h"
#include "script/vars/vars.h"
#include "script/vars/varstore.h"
#include "storage/files/fsp.h"
#include "storage/nodes/library.h"
#include "storage/nodes/nodetree.h"

namespace plux {

namespace {

// Gives plug-ins an alert box and an entry object, whose pe_new hands out piece access once a
// piece file is open. The piece access methods check their arguments, turn plug-in values and
// names into the engine's own, call the script, storage or presentation services, and translate
// failures into plug-in results. Expressions and variables share context_icon as the place they
// are seen from. No state is kept here between calls; the host reaches the three method tables
// through the functions at the end.
constexpr VuxGuid kClsidPieceAccess = VUX_CLSID_PIECE_ACCESS;
constexpr VuxGuid kIidPieceAccess = VUX_IID_PIECE_ACCESS;
constexpr int kMessageAlert = 200;
// Script error numbers, which go through vux_script_error before a plug-in sees them, unlike the
// VUX_E results returned directly.
constexpr int kErrNoSuchIcon = 23, kErrNoSuchVariable = 22, kErrNotAssignable = 12;

VuxResult al_alert(VuxHostAlert*, const char* text) {
  if (!text) return VUX_E_NOT_FOUND;
  show_message(kMessageAlert, text);
  return VUX_OK;
}
// The tables built in this form are positional, so the handlers must stand in the order of the
// interface's methods.
constexpr VuxHostAlertOps kAlertOps = {HOST_COMMON_OPS(VuxHostAlert), al_alert};

VuxResult new_access(VuxPieceAccess** out) {
  void* p = nullptr;
  // p stays null if creation fails before setting it, so the caller's pointer is written in either
  // case.
  VuxResult r = plugin_create_instance(vux_host_session(), kClsidPieceAccess, kIidPieceAccess, &p);
  *out = static_cast<VuxPieceAccess*>(p);
  return r;
}

VuxResult pe_new(VuxHostPieceEntry*, VuxPieceAccess** out) {
  if (!out) return VUX_E_NOT_FOUND;
  *out = nullptr;
  if (!engine_services().piece_file(0)) return VUX_E_NO_FILE;
  return new_access(out);
}
VuxResult pe_stop_sound(VuxHostPieceEntry*) { return VUX_OK; }  // no sound plays without a player
constexpr VuxHostPieceEntryOps kEntryOps = {HOST_COMMON_OPS(VuxHostPieceEntry), pe_new, pe_stop_sound};

// The icon whose expression runs, else the first icon of the current piece.
int32_t context_icon() {
  if (int32_t c = expr_current_context()) return c;
  // An icon id carries the piece slot in its upper 16 bits and the icon number in the lower ones:
  // slot 2 gives 0x20001.
  return (static_cast<int32_t>(script_services().current_piece_slot()) << 16) | 1;
}

// Evaluates text in the context of context_icon. On a script error, start and end receive the
// range of the text at fault, end exclusive: position 4 and length 3 give 4 and 7. Both may be
// null and are left alone on success. A null out runs the expression and discards its value.
VuxResult pa_evaluate(VuxPieceAccess*, const char* text, VuxValue* out, int32_t, int32_t* start, int32_t* end) {
  if (!text) return VUX_E_NOT_FOUND;
  ExprValue v;
  value_init(&v);
  int32_t pos = 0, len = 0;
  int e = expr_eval_text(context_icon(), text, 0, &v, &pos, &len, 0);
  if (e != 0) {
    if (start) *start = pos;
    if (end) *end = pos + len;
    value_free(&v);
    return vux_script_error(e);
  }
  if (!out) {
    value_free(&v);
    return VUX_OK;
  }
  VuxResult r = vux_value_from_internal(&v, out, true);
  // The value is freed here only if the conversion fails; after a success it must not be freed
  // again.
  if (r != VUX_OK) value_free(&v);
  return r;
}

VuxResult pa_icon_by_title(VuxPieceAccess*, const char* title, int32_t* icon) {
  if (!title || !icon) return VUX_E_NOT_FOUND;
  *icon = 0;
  int32_t found = 0;
  int e = expr_icon_by_title(script_services().current_piece_slot(), title, &found);
  if (e != 0) return vux_script_error(e);
  *icon = found;
  return VUX_OK;
}

// The variable of that name seen from the context (or the given icon): its id, 0 when none.
int variable_id(const char* name, int32_t icon, int32_t* context, int* error) {
  *error = 0;
  *context = context_icon();
  if (icon && !script_icon_valid(icon)) {
    *error = kErrNoSuchIcon;
    return 0;
  }
  // The icon plays no part in this lookup; it is only validated above, and the callers pass it on
  // to var_get or var_set. Dynamic variables are tried last, so a name found by var_id_by_name
  // hides a dynamic one.
  int id = var_id_by_name(*context, name);
  if (!id) id = dynvar_find(*context, name);
  return id;
}

VuxResult pa_get_variable(VuxPieceAccess*, const char* name, int32_t icon, VuxValue* out) {
  if (!name || !out) return VUX_E_NOT_FOUND;
  vux_value_clear(out);
  int32_t context;
  int error;
  int id = variable_id(name, icon, &context, &error);
  // Tested before the id, because a bad icon also gives id 0 and would otherwise be reported as a
  // missing variable.
  if (error) return vux_script_error(error);
  if (!id) return vux_script_error(kErrNoSuchVariable);
  ExprValue view, copy;
  value_init(&view);
  value_init(&copy);
  var_get(context, id, icon, &view);
  // The conversion below gets a copy of its own, since the view filled by var_get is never freed
  // here and must not be given away.
  if (value_copy(&copy, &view) != 0) return VUX_E_NO_MEMORY;
  VuxResult r = vux_value_from_internal(&copy, out, true);
  if (r != VUX_OK) value_free(&copy);
  return r;
}

VuxResult pa_set_variable(VuxPieceAccess*, const char* name, int32_t icon, int32_t create, const VuxValue* v) {
  if (!name || !v) return VUX_E_NOT_FOUND;
  int32_t context;
  int error;
  int id = variable_id(name, icon, &context, &error);
  if (error) return vux_script_error(error);
  // Only a name that was not found is declared, so create never replaces an existing variable.
  if (!id && create) id = dynvar_declare(name, context);
  if (!id) return vux_script_error(kErrNoSuchVariable);
  ExprValue e;
  // The conversion takes a non-const value, so it works on a copy of the structure and the
  // caller's stays as it was.
  VuxValue copy = *v;
  if (VuxResult r = vux_value_to_internal(&copy, &e, false)) return r;
  const int stored = var_set(context, id, icon, &e);
  // Freed whether or not the variable accepted it, so var_set cannot be relied on to free it.
  value_free(&e);
  return stored ? VUX_OK : vux_script_error(kErrNotAssignable);
}

// Found as given, then along the piece's search path; the process's current folder is left as
// it is (a relative path is taken from the piece's folder).
VuxResult pa_locate_file(VuxPieceAccess*, const char* path, char* buffer, int32_t size) {
  if (!path || !buffer || size <= 0 || std::strlen(path) > 260) return VUX_E_NOT_FOUND;
  // From here on a failure before the final path is written leaves an empty string; rejected
  // arguments leave the buffer untouched.
  buffer[0] = 0;
  std::string p = path;
  // The colon at index 1 is kept as a drive mark. With the piece in D:\Show, Pics:a.bmp becomes
  // Pics\a.bmp and then D:\Show\Pics\a.bmp, while C:\a.bmp is taken as absolute.
  for (char& c : p)
    if (c == ':' && &c != &p[1]) c = '\\';  // colon-separated paths become native ones
  const bool absolute = (p.size() > 1 && p[1] == ':') || (!p.empty() && p[0] == '\\');
  if (!absolute) {
    const char* folder = fsp_current_piece_folder();
    if (folder && *folder) p = std::string(folder) + (std::string(folder).back() == '\\' ? "" : "\\") + p;
  }
  FileSpec* spec = fsp_mgr_alloc();
  if (!spec) return VUX_E_NO_MEMORY;
  const size_t k = p.rfind('\\');
  if (k != std::string::npos) spec->set_folder(p.substr(0, k + 1).c_str());
  spec->set_name(p.substr(k == std::string::npos ? 0 : k + 1).c_str());
  FileSpec* found = nullptr;
  char full[300] = {};
  // A directory of that name does not count as found, so the search path is still tried.
  if (fsp_mgr_full_path(spec, full, sizeof full) >= 0 && GetFileAttributesA(full) != INVALID_FILE_ATTRIBUTES &&
      !(GetFileAttributesA(full) & FILE_ATTRIBUTE_DIRECTORY)) {
    // A clone, so that spec and found are separate and each is released once, whichever branch
    // supplied found.
    found = fsp_mgr_clone(spec);
  } else {
    found = engine_services().locate_on_search_path(spec);
  }
  fsp_mgr_release(spec);
  if (!found) return VUX_E_NO_FILE;
  VuxResult r = fsp_mgr_absolute_path(found, buffer, size) >= 0 ? VUX_OK : VUX_E_NO_FILE;
  fsp_mgr_release(found);
  return r;
}

// A display icon's picture record: its file slot and number; 0 when the icon is no display icon
// or has no picture.
uint16_t display_picture(int32_t icon, int* slot) {
  constexpr int16_t kDisplayIcon = 1;
  // The validity test must come before node_type, which would otherwise be asked about a node that
  // does not exist.
  if (!icon || !node_is_valid(NodeId(icon)) || node_type(NodeId(icon)) != kDisplayIcon) return 0;
  // Goes through the link, so slot may name another file than the icon's own; the record number is
  // meaningful only together with it.
  return resolve_linked_icon_data(icon, slot);
}

VuxResult pa_icon_as_dib(VuxPieceAccess*, VuxHandle* out, uintptr_t palette, int32_t icon) {
  if (!out) return VUX_E_NOT_FOUND;
  *out = 0;
  int slot = 0;
  const uint16_t record = display_picture(icon, &slot);
  if (!record) return VUX_E_NOT_FOUND;
  *out = handle_value(presentation_services().picture_dib(slot, record, static_cast<uint32_t>(palette)));
  return VUX_OK;
}

VuxResult pa_icon_as_metafile(VuxPieceAccess*, VuxHandle* out, int32_t icon) {
  if (!out) return VUX_E_NOT_FOUND;
  *out = 0;
  int slot = 0;
  const uint16_t record = display_picture(icon, &slot);
  if (!record) return VUX_E_NOT_FOUND;
  *out = handle_value(presentation_services().picture_metafile(slot, record));
  return VUX_OK;
}

VuxResult pa_current_palette(VuxPieceAccess*, uintptr_t* palette) {
  if (!palette) return VUX_E_NOT_FOUND;
  *palette = presentation_services().palette_current_copy();
  return *palette ? VUX_OK : VUX_E_NO_MEMORY;
}
VuxResult pa_set_palette(VuxPieceAccess*, uintptr_t palette, uint8_t take, int32_t flags) {
  return presentation_services().palette_make_current(static_cast<uint32_t>(palette), take, flags) ? VUX_OK
                                                                                                    : VUX_E_NO_MEMORY;
}
VuxResult pa_piece_palette(VuxPieceAccess*) {
  presentation_services().palette_piece_default();
  return VUX_OK;
}

// The presentation window's device context as a fixed context that releases it when it goes.
VuxResult pa_presentation_context(VuxPieceAccess*, VuxGraphicsContext** out) {
  constexpr VuxResult kNoPresentationWindow = static_cast<VuxResult>(0x800407ECu);
  if (!out) return VUX_E_NOT_FOUND;
  *out = nullptr;
  const uint32_t window = engine_registers().presentation_window;
  // The stored handle may outlive its window, so it is checked with the system before a device
  // context is asked for.
  if (!window || !IsWindow(HWND(window))) return kNoPresentationWindow;
  return gc_for_window_dc(window, out);
}


VuxResult pa_post_event(VuxPieceAccess*, int32_t name, VuxUnknown* sender, int32_t count, const VuxValue* args) {
  return sender_post_event(name, sender, count, args, false, 0);
}
VuxResult pa_post_event_reply(VuxPieceAccess*, int32_t name, VuxUnknown* sender, int32_t count, const VuxValue* args,
                              intptr_t reply) {
  // The flag, not the reply value, marks that a reply is wanted, so a reply of 0 is still passed
  // on as one.
  return sender_post_event(name, sender, count, args, true, reply);
}

VuxPieceAccessOps make_access() {
  // Filled by name, so the order of these lines does not matter; a method not assigned here stays
  // null and must not be called.
  VuxPieceAccessOps t{};
  host_common_ops(&t);
  t.IconAsDib = pa_icon_as_dib;
  t.IconAsMetafile = pa_icon_as_metafile;
  t.Evaluate = pa_evaluate;
  t.IconByTitle = pa_icon_by_title;
  t.GetVariable = pa_get_variable;
  t.SetVariable = pa_set_variable;
  t.CurrentPalette = pa_current_palette;
  t.SetPalette = pa_set_palette;
  t.PiecePalette = pa_piece_palette;
  t.LocateFile = pa_locate_file;
  t.PresentationContext = pa_presentation_context;
  t.PostEvent = pa_post_event;
  t.PostEventWithReply = pa_post_event_reply;
  return t;
}
// Built at run time during static initialisation, unlike the constexpr tables, so it must not be
// used by other static initialisers.
const VuxPieceAccessOps kAccessOps = make_access();

}  // namespace

const void* host_alert_ops() { return &kAlertOps; }
const void* host_piece_entry_ops() { return &kEntryOps; }
const void* host_piece_access_ops() { return &kAccessOps; }

}  // namespace plux
