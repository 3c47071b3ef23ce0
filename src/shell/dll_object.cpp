// Display objects drawn by a function of an external-function library (dll_object.h).
//
// Record (class data after the 50-byte member header): u16 at 50 the context icon's number, u32
// at 52 1 while the object is bound (the address is kept here, by member id, never in the
// record), u32 at 56 the number of the external function whose declared library the object is
// bound to, 64 bytes at 60 the function's name, u32 at 124 0, u16 at 128 the room for the name
// (2 without one, else its length rounded down to even plus 2, at most 256), u16 at 130 the data
// length, then the name (NUL-terminated within its room) and the data.
#include "shell/dll_object.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "foundation/services.h"
#include "platform/win32/gdi.h"
#include "platform/win32/module.h"
#include "platform/win32/window.h"
#include "presentation/display/dmlist.h"
#include "presentation/display/exwind.h"
#include "presentation/display/graphfn.h"
#include "presentation/display/iconobj.h"
#include "presentation/display/screen.h"
#include "presentation/transitions/transition.h"
#include "q5w/winmsg.h"
#include "script/functions/extfn.h"
#include "script/lang/value.h"
#include "shell/extfn_libs.h"

namespace {

constexpr int kIconNo = 50, kBound = 52, kDeclared = 56, kFunction = 60, kFunctionRoom = 64, kRoom = 128,
              kDataLen = 130, kName = 132;
constexpr uint16_t kRoomMax = 256;
constexpr int kGroupClassDll = 2;
constexpr int kMsgRequest = 28, kMsgSetProperty = 54, kMsgGetProperty = 55, kMsgCloseWindow = 56;
enum : int32_t {
  kReqCreated = 0, kReqDestroyed = 1, kReqDraw = 2, kReqSave = 3, kReqRestored = 4, kReqDown = 5, kReqDouble = 6,
  kReqUp = 7, kReqShown = 8, kReqClosing = 9, kReqSet = 10, kReqGet = 11, kReqClose = 12, kReqMove = 13, kReqHit = 14,
};
constexpr int32_t kSavedKey = 1;
constexpr int kDepthMax = 8;

struct Binding {
  HMODULE module;  // the object's own reference to the library
  Q5wObjectProc proc = nullptr;
};
// Every library display object that exists, by member id; an object whose library could not be
// bound again after a restore has no function.
std::map<uint32_t, Binding> g_objects;
int g_calling = 0;

int32_t dll_object_proc(uint8_t* m, int message, DispMsgBlock* b);

uint16_t room_of(const uint8_t* m) { return le::u16(m + kRoom); }
uint16_t data_length_of(const uint8_t* m) { return le::u16(m + kDataLen); }
// The class data fit the record the list gives.
bool well_formed(const uint8_t* m) {
  if (dm_len(m) < kName + 2) return false;
  const uint32_t room = room_of(m);
  return room >= 2 && room <= kRoomMax && kName + room + data_length_of(m) <= dm_len(m);
}
std::string name_of(const uint8_t* m) {
  const char* t = reinterpret_cast<const char*>(m + kName);
  return std::string(t, strnlen(t, room_of(m)));
}
std::string function_of(const uint8_t* m) {
  const char* t = reinterpret_cast<const char*>(m + kFunction);
  return std::string(t, strnlen(t, kFunctionRoom - 1));
}

// The object's own reference to a loaded library and the function in it; false (nothing kept)
// when the library has no such function.
bool bind(HMODULE library, const std::string& function, Binding* out) {
  char path[1024] = {};
  if (!library || function.empty() || !GetModuleFileNameA(library, path, sizeof path)) return false;
  HMODULE own = LoadLibraryA(path);
  if (!own) return false;
  FARPROC p = GetProcAddress(own, function.c_str());
  if (!p) {
    FreeLibrary(own);
    return false;
  }
  out->module = own;
  out->proc = reinterpret_cast<Q5wObjectProc>(reinterpret_cast<void*>(p));
  return true;
}
void unbind(Binding* b) {
  if (b->module) FreeLibrary(b->module);
  *b = Binding{};
}

intptr_t pack_point(int32_t x, int32_t y) { return intptr_t(int32_t(uint32_t(y) << 16 | (uint32_t(x) & 0xFFFF))); }

// Calls the object's function with a request; 0 when it has none.
intptr_t call(uint8_t* m, int32_t request, intptr_t first, intptr_t second) {
  const auto it = g_objects.find(dm_id(m));
  if (it == g_objects.end() || !it->second.proc || g_calling >= kDepthMax) return 0;
  const Q5wObjectProc proc = it->second.proc;
  Q5wObjectCall c{};
  c.size = sizeof c;
  c.member = dm_id(m);
  c.icon = int16_t(le::u16(m + kIconNo));
  c.window = engine_registers().presentation_window;
  c.first = first;
  c.second = second;
  const RECT r = dm_bounds(m);
  c.left = r.left, c.top = r.top, c.right = r.right, c.bottom = r.bottom;
  c.data_length = data_length_of(m);
  c.data = c.data_length ? m + kName + room_of(m) : nullptr;
  const std::string name = name_of(m);
  c.name = name.c_str();
  ++g_calling;
  const intptr_t answer = proc(request, &c);
  --g_calling;
  return answer;
}

// A text the function answered, checked as external functions' results are; empty handle when
// it gave none.
MemHandle text_answer(intptr_t answer, const uint8_t* m) {
  if (!answer) return MemHandle{};
  ExprValue v;
  value_init(&v);
  extfn_result_text(reinterpret_cast<const char*>(answer), kExtFnTextMax + 1, function_of(m).c_str(), &v);
  const char* t = value_text_lock(&v);
  const uint32_t n = t ? value_text_length(&v) : 0;
  std::vector<char> bytes(t ? t : "", (t ? t : "") + n);
  bytes.push_back(0);
  value_text_unlock(&v);
  value_free(&v);
  return mem_handle_from_bytes(bytes.data(), uint32_t(bytes.size()));
}

bool name_matches(const uint8_t* m, const DispMsgBlock* b) {
  const char* asked = b && b->ptr ? static_cast<const char*>(b->ptr) : "";
  const std::string mine = name_of(m);
  if (std::strlen(asked) != mine.size()) return false;
  for (size_t i = 0; i < mine.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(asked[i])) != std::tolower(static_cast<unsigned char>(mine[i])))
      return false;
  return true;
}

void add_changed(uint8_t* m, const RECT& r, bool own) {
  RECT c;
  if (!screen_clip_rect(r, &c)) return;
  if (own) dm_set_first(m, rlist_add_rect(dm_first(m), c));
  else dm_set_second(m, rlist_add_rect(dm_second(m), c));
  screen_set_update_needed();
}

void restore(uint8_t* m, DispMsgBlock* b) {
  const uint32_t id = dm_id(m);
  Binding binding;
  // The declarations are the current piece's (the one whose display list comes back).
  const int32_t context = int32_t(script_services().current_piece_slot()) << 16 | le::u16(m + kIconNo);
  if (HMODULE library = extfn_library_of(context, int32_t(le::u32(m + kDeclared)), true))
    bind(library, function_of(m), &binding);
  le::put32(m + kBound, binding.proc ? 1 : 0);
  if (auto it = g_objects.find(id); it != g_objects.end()) unbind(&it->second);
  g_objects[id] = binding;
  MemHandle saved = b && b->io_fn ? reinterpret_cast<ObjDataRead>(b->io_fn)(kSavedKey, b->ptr) : MemHandle{};
  if (!saved) return;
  const char* p = mem_addr_as<char>(saved);
  const std::string text = p ? std::string(p, strnlen(p, mem_handle_size(saved))) : std::string();
  mem_free_handle(saved);
  call(m, kReqRestored, reinterpret_cast<intptr_t>(text.c_str()), 0);
}

int32_t dll_object_proc(uint8_t* m, int message, DispMsgBlock* b) {
  if (!well_formed(m)) return dispobj_default_handler(m, message, b);
  const bool live = !(dm_flags(m) & kDmErased);
  switch (message) {
    case DMSG_DRAW: {
      if (!b) return 0;
      RECT r = dm_bounds(m);
      if (!rlist_select_clip(dm_first(m), &r, b->dc)) return 0;
      dm_set_first(m, 0);
      call(m, kReqDraw, intptr_t(handle_value(b->dc)), 0);
      SelectClipRgn(b->dc, HRGN{});
      return 0;
    }
    case DMSG_HIT_TEST: {
      if (!b) return 0;
      const RECT r = dm_bounds(m);
      if (b->x < r.left || b->x >= r.right || b->y < r.top || b->y >= r.bottom) return 0;
      if (call(m, kReqHit, 0, pack_point(b->x, b->y))) return 0;
      b->ptr = m;
      return -1;
    }
    case DMSG_MOUSE_MOVE:
      if (b) call(m, kReqMove, 0, pack_point(b->x, b->y));
      return 0;
    case DMSG_MOUSE_UP:
      if (b) call(m, kReqUp, 0, pack_point(b->x, b->y));
      return 0;
    case DMSG_MOUSE_DOWN:
      return b ? int32_t(call(m, b->sub ? kReqDouble : kReqDown, 0, pack_point(b->x, b->y))) : 0;
    case DMSG_DESTROY: {
      call(m, kReqDestroyed, 0, 0);
      dispobj_send(m, DMSG_INVALIDATE_ALL, nullptr);
      if (auto it = g_objects.find(dm_id(m)); it != g_objects.end()) {
        unbind(&it->second);
        g_objects.erase(it);
      }
      le::put32(m + kBound, 0);
      return dispobj_default_handler(m, message, b);
    }
    case kMsgRequest:
      if (!b) return 0;
      if (b->request == Q5W_REQUEST_CHANGED)
        add_changed(m, b->rect, b->sub == 2);
      else
        b->fn_or_result = uintptr_t(call(m, b->request, int16_t(b->sub), intptr_t(b->fn_or_result)));
      return dispobj_default_handler(m, message, b);
    case DMSG_WINDOW_SHOWN: call(m, kReqShown, 0, 0); return 0;
    case DMSG_CLOSING: call(m, kReqClosing, 0, 0); return 0;
    case kMsgSetProperty:
      if (!live || !name_matches(m, b)) return 0;
      call(m, kReqSet, 0, intptr_t(b->fn_or_result));
      return 1;
    case kMsgGetProperty: {
      if (!live || !name_matches(m, b)) return 0;
      const MemHandle text = text_answer(call(m, kReqGet, 0, intptr_t(b->fn_or_result)), m);
      if (b->text) mem_free_handle(b->text);
      b->text = text;
      return 1;
    }
    case kMsgCloseWindow:
      if (!live || !name_matches(m, b)) return 0;
      if (!call(m, kReqClose, 0, 0)) dispobj_send(m, DMSG_ERASE, nullptr);
      return 1;
    case DMSG_SAVE_STATE: {
      if (b && b->io_fn) {
        if (MemHandle h = text_answer(call(m, kReqSave, 0, 0), m)) {
          if (const int32_t e = reinterpret_cast<ObjDataWrite>(b->io_fn)(h, kSavedKey, b->ptr)) b->sub = uint16_t(e);
          mem_free_handle(h);
        }
      }
      return dispobj_default_handler(m, message, b);
    }
    case DMSG_RESTORE_STATE:
      restore(m, b);
      return dispobj_default_handler(m, message, b);
    default: return dispobj_default_handler(m, message, b);
  }
}

// Sends a message to a library display object by id; false when no such object exists.
bool send_to_object(uint32_t id, int message, DispMsgBlock* inner) {
  if (!g_objects.count(id)) return false;
  dispobj_send_to_id(id, message, inner);
  return true;
}

int32_t layer_of_picture(int32_t icon) {
  uint8_t* f = icon_obj_lock(icon, kFunctionPictureKind);
  if (!f) return 0;
  const int32_t layer = icon_obj_layer(f);
  dmlist_unlock(dmlist_global());
  return layer;
}

intptr_t create(const Q5wCreateRecord* r, int32_t context) {
  // The size comes first: a record shorter than the fields before the name is not read further.
  if (!r || r->size < int32_t(offsetof(Q5wCreateRecord, name))) return -2;
  if (g_calling) return 0;  // the display list cannot grow while an object's function runs
  if (r->data_length > Q5W_OBJECT_DATA_MAX) return -3;
  if (r->data_length < 0 || (r->data_length && !r->data)) return -2;
  const char* name = r->size == int32_t(sizeof(Q5wCreateRecord)) ? r->name : nullptr;
  const size_t name_length = name ? strnlen(name, kRoomMax) : 0;
  const uint16_t room = name ? uint16_t(std::min<size_t>(name_length - (name_length & 1) + 2, kRoomMax)) : 2;
  const uint16_t data_length = uint16_t(r->data_length);
  std::vector<uint8_t> rec(size_t(kName + room + data_length + 1) & ~size_t(1), 0);
  dm_set_handler(rec.data(), dll_object_proc);
  const uint16_t layer_bits = r->layer == 1 ? kDmMiddle : r->layer == 2 ? kDmFront : kDmBack;
  dm_set_flags(rec.data(), uint16_t(kDmShown | layer_bits));
  const RECT bounds{r->left, r->top, r->right, r->bottom};
  dm_set_bounds(rec.data(), bounds);
  dm_set_extent(rec.data(), bounds);
  le::put16(rec.data() + kIconNo, uint16_t(context & 0xFFFF));
  le::put16(rec.data() + kRoom, room);
  le::put16(rec.data() + kDataLen, data_length);
  if (name) std::memcpy(rec.data() + kName, name, std::min<size_t>(name_length, room - 1));
  if (data_length) std::memcpy(rec.data() + kName + room, r->data, data_length);
  if (!r->library || !*r->library) return 0;
  if (!r->function || !*r->function) return -1;
  const std::string function(r->function, strnlen(r->function, kFunctionRoom - 1));
  std::memcpy(rec.data() + kFunction, function.data(), function.size());
  int number = 0;
  HMODULE library = extfn_declared_library(context, r->library, false, &number);

  if (!library) return 0;
  Binding binding;
  if (!bind(library, function, &binding)) return -1;
  le::put32(rec.data() + kBound, 1);
  le::put32(rec.data() + kDeclared, uint32_t(number));
  const uint32_t id = function_picture_add(context, std::move(rec), layer_of_picture(context), layer_bits, false);
  if (id) {
    g_objects[id] = binding;
    DispMsgBlock told;
    told.request = kReqCreated;
    dispobj_send_to_id(id, kMsgRequest, &told);
  } else {
    unbind(&binding);
  }
  return intptr_t(id);
}

struct Offer {
  int message;
  DispMsgBlock* block;
};
// Only library display objects answer the window requests; each is asked once, however deep in
// a function picture it lies.
int offer(uint8_t* m, void* context) {
  if (dm_handler(m) != dispobj_class_id(dll_object_proc)) return 0;
  auto* o = static_cast<Offer*>(context);
  return dispobj_send(m, o->message, o->block);
}

}  // namespace

void dll_objects_install() { dispobj_register_group_class(kGroupClassDll, dll_object_proc); }

namespace {

// What a message changed reaches the screen once no object's function runs (the outermost
// message shows it).
intptr_t shown(intptr_t answer) {
  if (!g_calling) exwind_flush_transition(false);
  return answer;
}

intptr_t object_message(uint32_t message, uintptr_t wparam, intptr_t lparam, int32_t context) {
  switch (message) {
    case 0x6000: return create(reinterpret_cast<const Q5wCreateRecord*>(lparam), context);
    case 0x6001: send_to_object(uint32_t(lparam), DMSG_ERASE, nullptr); return 0;
    case 0x6002: {
      const auto* r = reinterpret_cast<const Q5wObjectRequest*>(lparam);
      if (!r) return 0;
      DispMsgBlock b;
      b.sub = uint16_t(r->first);
      b.fn_or_result = uintptr_t(r->second);
      b.request = uint16_t(wparam);
      if (!send_to_object(r->member, kMsgRequest, &b)) return 0;
      return b.request == Q5W_REQUEST_CHANGED ? 0 : intptr_t(b.fn_or_result);
    }
    case 0x6003: {
      const auto* r = reinterpret_cast<const Q5wChangedRect*>(lparam);
      if (!r) return 0;
      DispMsgBlock b;
      b.request = Q5W_REQUEST_CHANGED;
      b.sub = uint16_t(r->selector);
      b.rect = RECT{r->left, r->top, r->right, r->bottom};
      send_to_object(r->member, kMsgRequest, &b);
      return 0;
    }
    case 0x600A: {
      // The value says whether the picture is erased with the icon's displays (the field it
      // lands in); only whether it is 0 is kept.
      const int32_t icon = (context & ~0xFFFF) | int32_t(lparam & 0xFFFF);
      uint8_t* f = icon_obj_lock(icon, kFunctionPictureKind);
      if (!f) return -1;
      const uint16_t seq = icon_obj_seq(f);
      dmlist_unlock(dmlist_global());
      icon_obj_set_seq(icon, kFunctionPictureKind, seq, wparam ? 1 : 0);
      return 0;
    }
    default: return 0;
  }
}

}  // namespace

intptr_t dll_object_message(uint32_t message, uintptr_t wparam, intptr_t lparam, int32_t context) {
  return shown(object_message(message, wparam, lparam, context));
}

int display_window_request(int code, const char* window, const char* property, const char* value,
                           MemHandle* result) {
  if (result) *result = MemHandle{};
  const char* pair[2] = {property ? property : "", code == kMsgSetProperty ? (value ? value : "") : nullptr};
  DispMsgBlock b;
  b.ptr = const_cast<char*>(window ? window : "");
  b.fn_or_result = reinterpret_cast<uintptr_t>(pair);
  b.request = uint16_t(code);
  Offer o{code, &b};
  const bool answered = dispobj_find_by_callback(nullptr, offer, &o) != 0;
  if (result) *result = b.text;
  else if (b.text) mem_free_handle(b.text);
  return int(shown(answered ? 1 : 0));
}

int dll_object_bindings() {
  int n = 0;
  for (const auto& [id, b] : g_objects) n += b.proc ? 1 : 0;
  return n;
}

// Entry points for code running inside the program (include/q5w/winmsg.h).
extern "C" __attribute__((visibility("default"))) intptr_t q5w_send_message(uint32_t window, uint32_t message,
                                                                            uintptr_t wparam, intptr_t lparam) {
  return intptr_t(SendMessageA(HWND{window}, message, WPARAM(wparam), LPARAM(lparam)));
}
extern "C" __attribute__((visibility("default"))) int32_t q5w_fill_rect(uint32_t dc, int32_t left, int32_t top,
                                                                        int32_t right, int32_t bottom, uint32_t rgb) {
  HBRUSH brush = CreateSolidBrush(COLORREF(rgb));
  if (!brush) return 0;
  const RECT r{left, top, right, bottom};
  const int done = FillRect(HDC{dc}, &r, brush);
  DeleteObject(brush);
  return done;
}
