// The private messages of code running inside the program to the main window (0x6000-0x600D,
// include/q5w/winmsg.h): the palette, compiling and evaluating expressions, reading and writing
// variables, stopping the sound; display objects drawn by a library's function (0x6000-0x6003)
// and whether a function picture is erased with its icon (0x600A) are shell/dll_object's.
//
// Only this process reaches them: the program's windows take no messages from other programs, so
// every record address comes from code of this process. No message loads a library.
#include "shell/private_msg.h"

#include <cstring>
#include <deque>

#include "engine/flow/piece.h"
#include "foundation/memhandle.h"
#include "foundation/services.h"
#include "media/sound.h"
#include "platform/win32/memory.h"
#include "presentation/image/palette.h"
#include "presentation/transitions/transition.h"
#include "q5w/winmsg.h"
#include "script/lang/expr.h"
#include "script/lang/value.h"
#include "script/vars/vars.h"
#include "script/vars/varstore.h"
#include "shell/dll_object.h"
#include "storage/nodes/nodetree.h"

namespace {

constexpr int kErrMemory = 11, kErrNotAssignable = 12, kErrKind = 20, kErrNoVariable = 22, kErrNoIcon = 23;
constexpr size_t kCodeKept = 256;

// The code blocks 0x6007 handed out (the oldest is freed once too many are kept); 0x6008 runs no
// other block.
std::deque<MemHandle> g_codes;

bool is_our_code(MemHandle h) {
  for (const MemHandle& c : g_codes)
    if (c == h) return true;
  return false;
}
void forget_code(MemHandle h) {
  for (auto it = g_codes.begin(); it != g_codes.end(); ++it)
    if (*it == h) {
      g_codes.erase(it);
      break;
    }
  mem_free_handle(h);
}

// The icon whose expression is being evaluated, else the first icon of the current piece.
int32_t context_icon() {
  if (const int32_t c = expr_current_context()) return c;
  return int32_t(script_services().current_piece_slot()) << 16 | 1;
}

// A value into a transfer record by the kind asked; 0 or the error (then both words are 0).
int put_value(ExprValue* v, Q5wTransfer* t) {
  int kind = t->kind;
  t->first = t->second = 0;
  if (kind == 3) {
    const int type = value_type(v);
    kind = type == VT_TEXT ? 0 : type == VT_INT ? 1 : type == VT_REAL ? 2 : 3;
    if (kind == 3) return kErrKind;
    t->kind = kind;
  }
  if (kind == 0) {
    value_convert(v, VT_TEXT);
    const char* text = value_text_lock(v);
    const size_t n = text ? value_text_length(v) : 0;
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, n + 1);
    void* p = h ? GlobalLock(h) : nullptr;
    if (p) {
      if (n) std::memcpy(p, text, n);
      static_cast<char*>(p)[n] = 0;
      GlobalUnlock(h);
    }
    value_text_unlock(v);
    if (!p) {
      if (h) GlobalFree(h);
      return kErrMemory;
    }
    t->first = uintptr_t(h.id);
    return 0;
  }
  if (kind == 1) {
    value_convert(v, VT_INT);
    t->first = uintptr_t(uint32_t(value_int(v)));
    return 0;
  }
  if (kind == 2) {
    value_convert(v, VT_REAL);
    const double d = value_real(v);
    uint64_t bits = 0;
    std::memcpy(&bits, &d, 8);
    t->first = uintptr_t(uint32_t(bits));
    t->second = uintptr_t(uint32_t(bits >> 32));
    return 0;
  }
  return kErrKind;
}

int compile(int32_t context, Q5wExprRecord* r) {
  MemHandle code;
  uint32_t size = 0;
  int32_t pos = 0, len = 0;
  const int e = expr_compile(context, r->text ? r->text : "", &code, &size, kModeExpression, 0, 0, 0, &pos, &len);
  r->error_offset = e ? pos : 0;
  r->error_length = e ? len : 0;
  if (e) {
    r->code = 0;
    r->word = 0;
    return e;
  }
  g_codes.push_back(code);
  if (g_codes.size() > kCodeKept) {
    mem_free_handle(g_codes.front());
    g_codes.pop_front();
  }
  r->code = uintptr_t(code.id);
  r->word = int32_t(size);
  return 0;
}

int evaluate(int32_t context, Q5wExprRecord* r) {
  const MemHandle code{uint32_t(r->code)};
  if (!r->code || uintptr_t(code.id) != r->code || !is_our_code(code)) return kErrKind;
  const void* bytes = mem_addr(code);
  if (!bytes) return kErrKind;
  ExprValue v;
  value_init(&v);
  int e = value_eval_code(context, static_cast<const uint8_t*>(bytes), mem_handle_size(code), &v, 1);
  if (!e) e = put_value(&v, &r->value);
  value_free(&v);
  return e;
}

// The variable a record names; 0 or the error.
int resolve(int32_t context, const Q5wVarRecord* r, VarRef* ref, int32_t* icon) {
  const bool titled = r->icon_title && *r->icon_title;
  if (!titled && r->icon && !node_is_valid(NodeId((context & ~0xFFFF) | (r->icon & 0xFFFF)))) return kErrNoIcon;
  const int32_t where = !titled && r->icon ? (context & ~0xFFFF) | (r->icon & 0xFFFF) : context;
  const int e = expr_resolve_var_ref(where, r->name ? r->name : "", titled ? r->icon_title : nullptr, 0, ref);
  if (e) return e;
  *icon = ref->dynamic || !ref->icon ? 0 : (context & ~0xFFFF) | ref->icon;
  return 0;
}

int read_variable(int32_t context, Q5wVarRecord* r) {
  VarRef ref{};
  int32_t icon = 0;
  if (const int e = resolve(context, r, &ref, &icon)) {
    r->value.first = r->value.second = 0;
    return e;
  }
  ExprValue v;
  value_init(&v);
  var_get(context, ref.id, icon, &v);
  const int e = put_value(&v, &r->value);
  return e;
}

int write_variable(int32_t context, Q5wVarRecord* r) {
  VarRef ref{};
  int32_t icon = 0;
  int e = resolve(context, r, &ref, &icon);
  const bool plain = !(r->icon_title && *r->icon_title) && !r->icon;
  if (e == kErrNoVariable && (r->flags & 1) && plain && r->name && *r->name) {
    const int id = dynvar_declare(r->name, context);
    if (!id) return kErrNoVariable;
    varstore_insert_empty(var_key_context(context, 0), id);  // its entry, empty until written
    e = resolve(context, r, &ref, &icon);
  }
  if (e) return e;
  if (!expr_ref_is_assignable(ref)) return kErrNotAssignable;
  switch (r->value.kind) {
    case 0:
      var_set_text(context, ref.id, icon, r->value.first ? reinterpret_cast<const char*>(r->value.first) : "");
      return 0;
    case 1: var_set_number(context, ref.id, icon, int32_t(uint32_t(r->value.first))); return 0;
    case 2: {
      const uint64_t bits = uint64_t(uint32_t(r->value.first)) | uint64_t(uint32_t(r->value.second)) << 32;
      double d = 0;
      std::memcpy(&d, &bits, 8);
      ExprValue v;
      value_init(&v);
      value_set_double(d, &v);
      if (!var_set(context, ref.id, icon, &v)) value_free(&v);
      return 0;
    }
    default: return kErrKind;
  }
}

}  // namespace

int private_message(uint32_t message, uintptr_t wparam, intptr_t lparam, intptr_t* result) {
  if (message < Q5W_MSG_FIRST || message > Q5W_MSG_LAST || !engine_registers().presentation_window) return 0;
  const int32_t context = context_icon();
  intptr_t r = 0;
  switch (message) {
    case 0x6004: r = intptr_t(get_current_palette().id); break;
    case 0x6005:
      exwind_clear_transition();
      palette_set_current(HPALETTE{uint32_t(wparam)}, int(lparam), (lparam & 2) != 0);
      break;
    case 0x6006: {
      exwind_clear_transition();
      HPALETTE h;
      palette_get_piece_default(context >> 16, &h);
      if (h) palette_set_current(h, 8, true);
      break;
    }
    case 0x6007:
    case 0x6008:
    case 0x6009: {
      auto* rec = reinterpret_cast<Q5wExprRecord*>(lparam);
      if (!rec) {
        r = kErrKind;
        break;
      }
      if (message != 0x6008) r = compile(context, rec);
      if (!r && message != 0x6007) r = evaluate(context, rec);
      if (message == 0x6009 && rec->code) {
        forget_code(MemHandle{uint32_t(rec->code)});
        rec->code = 0;
      }
      break;
    }
    case 0x600B:
    case 0x600C: {
      auto* rec = reinterpret_cast<Q5wVarRecord*>(lparam);
      r = !rec ? kErrKind : message == 0x600B ? read_variable(context, rec) : write_variable(context, rec);
      break;
    }
    case 0x600D: sound_stop(1); break;
    default: r = dll_object_message(message, wparam, lparam, context); break;  // 0x6000-0x6003, 0x600A
  }
  *result = r;
  return 1;
}

void private_messages_forget() {
  while (!g_codes.empty()) {
    mem_free_handle(g_codes.front());
    g_codes.pop_front();
  }
}
