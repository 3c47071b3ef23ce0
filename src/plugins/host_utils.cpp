// Host utility services: numbered memory handles and their export, information about the
// program, the utility and window interfaces (value operations again, modal dialogs, the
// program's handles) and the progress dialog.
#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "foundation/services.h"
#include "foundation/strings.h"
#include "platform/core/browser.h"
#include "platform/win32/dialog.h"
#include "platform/win32/memory.h"
#include "platform/win32/module.h"
#include "plugins/host.h"
#include "plugins/host_utils.h"
#include "plugins/host_values.h"
#include "ui/progress.h"
#include "ui/version.h"

namespace plux {

namespace {

// Implements the host side of several plug-in interfaces as tables of functions, which the getters
// near the end hand out as untyped pointers. The memory services give plug-ins small numbers
// instead of system handles: a growable table in HostAppData maps each number to its block, and a
// free list threaded through the same table supplies the next number. Calls reach that table
// through the owner of the interface object, so host_app_init must run before the first call and
// host_app_term after the last. Dialog calls share two globals that tie a window to the plug-in
// procedure serving it. The palette, information, progress and browser services keep no state here
// and pass their work on.
constexpr uint16_t kGrowBy = 32;
constexpr uint16_t kMaxEntries = 8160;  // the table's block stays below 65505 bytes

// One slot of the table, numbered from 1. While a block is held, size_or_next is its requested
// size; while the slot is free, it is the number of the next free slot, with 0 ending the chain.
struct HandleEntry {
  uint32_t handle;  // 0 when free
  uint32_t size_or_next;
};

// Goes from the interface to its object and on to the object's owner, so interfaces with the same
// owner work on one table.
HostAppData* app_of(void* iface) { return host_class_data<HostAppData>(host_object_of(iface)->owner); }

// The address is fetched anew on each use because grow() resizes the table's block and may move
// it. Don't keep the result across a call to grow().
HandleEntry* entries(HostAppData* d) { return static_cast<HandleEntry*>(mem_addr(d->table)); }

// Adds 32 slots and chains them onto the free list; on failure the counters and links stay as they
// were. The first call links slot 1 to 2, 2 to 3 and so on, puts 0 in slot 32, and sets first_free
// to 1 and last_free to 32.
bool grow(HostAppData* d) {
  // Capacity moves in steps of 32 and 8160 is 255 such steps, so the largest table takes 8160 * 8
  // = 65280 bytes.
  if (d->capacity >= kMaxEntries) return false;
  const uint32_t bytes = (d->capacity + kGrowBy) * sizeof(HandleEntry);
  if (!d->table) {
    d->table = mem_alloc_handle(bytes, kMemMoveZero);
    if (!d->table) return false;
  } else if (!mem_resize_handle(d->table, bytes, kMemMoveZero)) {
    return false;
  }
  HandleEntry* e = entries(d);
  for (uint16_t i = 1; i <= kGrowBy; ++i) {
    HandleEntry& x = e[d->capacity + i - 1];
    x.handle = 0;
    x.size_or_next = i < kGrowBy ? d->capacity + i + 1 : 0;
  }
  // Joins the new run to the tail of an existing chain. Links are slot numbers, hence the - 1 when
  // one is used as an index.
  if (d->last_free) e[d->last_free - 1].size_or_next = d->capacity + 1;
  if (!d->first_free) d->first_free = d->capacity + 1;
  d->last_free = d->capacity + kGrowBy;
  d->capacity += kGrowBy;
  return true;
}

// Turns a plug-in's number into its slot, or null when the number is out of range or the slot is
// free. The other functions rely on this check before they touch a slot.
HandleEntry* entry_of(HostAppData* d, int32_t n) {
  if (n < 1 || n > d->capacity || !d->table) return nullptr;
  HandleEntry* e = &entries(d)[n - 1];
  return e->handle ? e : nullptr;
}

// Puts slot n at the tail of the free list, so a freed number is reused after the ones already
// waiting. It doesn't free the block: the caller has freed it or taken it over. n must be a slot
// in use, or in_use and the chain go wrong.
void release_entry(HostAppData* d, int32_t n) {
  HandleEntry* e = entries(d);
  e[n - 1].handle = 0;
  e[n - 1].size_or_next = 0;
  if (!d->first_free) d->first_free = static_cast<uint16_t>(n);
  if (d->last_free) e[d->last_free - 1].size_or_next = static_cast<uint32_t>(n);
  d->last_free = static_cast<uint16_t>(n);
  --d->in_use;
}

// Allocates a block and returns its number, or 0 on failure. The number comes from the head of the
// free list.
int32_t allocate(HostAppData* d, uint32_t size, uint16_t flags) {
  if (d->in_use == d->capacity && !grow(d)) return 0;
  if (!d->first_free) return 0;
  // The block is obtained before a slot is unlinked, so a failed allocation leaves the free list
  // untouched.
  MemHandle h = mem_alloc_handle(size, flags);
  if (!h) return 0;
  HandleEntry* e = entries(d);
  const uint16_t n = d->first_free;
  d->first_free = static_cast<uint16_t>(e[n - 1].size_or_next);
  // The last free slot was just taken, so the tail must be cleared too; otherwise release_entry()
  // would write a link into a slot that is in use.
  if (!d->first_free) d->last_free = 0;
  e[n - 1].handle = h.id;
  e[n - 1].size_or_next = size;
  ++d->in_use;
  return n;
}

// ---- handles ---------------------------------------------------------------------------------------

int32_t h_alloc(VuxHostHandles* self, uint32_t size) { return allocate(app_of(self), size, kMemMoveable); }
int32_t h_alloc_zero(VuxHostHandles* self, uint32_t size) { return allocate(app_of(self), size, kMemMoveZero); }
// A number that holds no block is ignored and still answers VUX_OK.
VuxResult h_free(VuxHostHandles* self, int32_t n) {
  HostAppData* d = app_of(self);
  if (HandleEntry* e = entry_of(d, n)) {
    mem_free_handle(MemHandle(e->handle));
    release_entry(d, n);
  }
  return VUX_OK;
}
// Reports the size asked for at allocation or at the last successful resize, not what the system
// rounded it to; 0 for an unknown number.
uint32_t h_size(VuxHostHandles* self, int32_t n) {
  HandleEntry* e = entry_of(app_of(self), n);
  return e ? e->size_or_next : 0;
}
// Returns 1 or 0 rather than a VuxResult. The number stays the same, and the recorded size changes
// after the resize has succeeded, so a failure keeps the old one.
int32_t h_resize(VuxHostHandles* self, int32_t n, uint32_t size) {
  HandleEntry* e = entry_of(app_of(self), n);
  if (!e || !mem_resize_handle(MemHandle(e->handle), size, kMemMoveable)) return 0;
  e->size_or_next = size;
  return 1;
}
// Each successful lock needs a matching h_unlock, since GlobalLock counts them.
void* h_lock(VuxHostHandles* self, int32_t n) {
  HandleEntry* e = entry_of(app_of(self), n);
  return e ? GlobalLock(MemHandle(e->handle)) : nullptr;
}
VuxResult h_unlock(VuxHostHandles* self, int32_t n) {
  if (HandleEntry* e = entry_of(app_of(self), n)) GlobalUnlock(MemHandle(e->handle));
  return VUX_OK;
}
// Reports the free address space of the process, not free physical memory, cut to 32 bits.
uint32_t h_free_memory(VuxHostHandles*) {
  MEMORYSTATUS m{};
  m.dwLength = sizeof m;
  GlobalMemoryStatus(&m);
  return static_cast<uint32_t>(m.dwAvailVirtual);
}
constexpr VuxHostHandlesOps kHandlesOps = {HOST_COMMON_OPS(VuxHostHandles), h_alloc, h_alloc_zero, h_free, h_size,
                                           h_resize, h_lock, h_unlock, h_free_memory};

// Takes the block out of the table and gives its system handle to the plug-in, which then owns it;
// the number becomes free.
VuxHandle he_take(VuxHostHandleExport* self, int32_t n) { return handle_value(host_handle_take(host_object_of(self)->owner, n)); }
constexpr VuxHostHandleExportOps kExportOps = {HOST_COMMON_OPS(VuxHostHandleExport), he_take};

// ---- information -----------------------------------------------------------------------------------

VuxResult copy_text(const char* text, char* buffer, int32_t size) {
  // Missing or empty text counts as a failure. size must be at least 1, which ai_get_text checks;
  // longer text is cut, so "abcdef" with size 4 becomes "abc" and a terminator.
  if (!text || !*text) return VUX_E_BAD_STATE;
  const size_t n = std::min(std::strlen(text), static_cast<size_t>(size - 1));
  std::memcpy(buffer, text, n);
  buffer[n] = 0;
  return VUX_OK;
}

// Fills the buffer with the text the selector asks for. The buffer is emptied first, so selectors
// 0, 2 and 3 return VUX_OK with an empty string.
VuxResult ai_get_text(VuxHostAppInfo*, int32_t selector, char* buffer, int32_t size) {
  if (!buffer || size <= 0) return VUX_E_NOT_FOUND;
  if (selector > 6 || selector < 0) return static_cast<VuxResult>(0x80040013u);
  buffer[0] = 0;
  char text[300] = {};
  switch (selector) {
    case 1:
      load_string(text, sizeof text, 7895, 0);
      return copy_text(text, buffer, size);
    case 4: {
      // A null module means the running program, so this yields the path of its executable file.
      DWORD n = GetModuleFileNameA(HMODULE(), text, sizeof text);
      return n ? copy_text(text, buffer, size) : VUX_E_BAD_STATE;
    }
    case 5:
      load_string(text, sizeof text, 0, 0);
      return copy_text(text, buffer, size);
    case 6:
      get_version_text(text, sizeof text);
      return copy_text(text, buffer, size);
    default:
      return VUX_OK;
  }
}
constexpr VuxHostAppInfoOps kAppInfoOps = {HOST_COMMON_OPS(VuxHostAppInfo), ai_get_text};

// ---- utilities and windows -------------------------------------------------------------------------

VuxResult not_offered() { return VUX_E_UNSUPPORTED; }
VuxResult ignored() { return VUX_OK; }
HWND main_window() { return HWND(shell_services().main_window()); }

// A plug-in's dialog procedure takes the window as a number: the host's procedure hands each
// message on to the plug-in's procedure of that dialog (the innermost one opened for a window
// not seen before).
std::map<uint32_t, VuxDialogProc> g_dialog_procs;
std::vector<VuxDialogProc> g_dialogs_opening;
INT_PTR plugin_dialog_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  auto it = g_dialog_procs.find(window.id);
  if (it == g_dialog_procs.end()) {
    // With no dialog being opened there is nothing to bind the window to; FALSE leaves the message
    // to the default handling.
    if (g_dialogs_opening.empty()) return FALSE;
    it = g_dialog_procs.emplace(window.id, g_dialogs_opening.back()).first;
  }
  return static_cast<INT_PTR>(it->second(window.id, message, wparam, lparam));
}

template <class T>
int32_t dialog_param(T*, uintptr_t inst, const char* name, VuxDialogProc proc, intptr_t param) {
  // DialogBoxParamA also reports failure as -1, so a caller sees a missing name or procedure the
  // same way.
  if (!name || !proc) return -1;
  // The procedure must be on the stack before the call, because the first messages arrive while
  // DialogBoxParamA is still creating the window. A dialog opened from within another pushes its
  // own entry on top.
  g_dialogs_opening.push_back(proc);
  const INT_PTR r = DialogBoxParamA(HINSTANCE(static_cast<uint32_t>(inst)), name, main_window(), plugin_dialog_proc,
                                    static_cast<LPARAM>(param));
  g_dialogs_opening.pop_back();
  // Windows may reuse a window number, so a binding left behind could send a later dialog's
  // messages to this procedure. Bindings whose window still exists stay, as the same procedure may
  // serve an outer dialog.
  for (auto it = g_dialog_procs.begin(); it != g_dialog_procs.end();)
    it = it->second == proc && !IsWindow(HWND(it->first)) ? g_dialog_procs.erase(it) : std::next(it);
  return static_cast<int32_t>(r);
}
template <class T>
int32_t dialog(T* self, uintptr_t inst, const char* name, VuxDialogProc proc) {
  return dialog_param(self, inst, name, proc, 0);
}
template <class T>
VuxResult program_handles(T*, uintptr_t* instance, uintptr_t* window) {
  if (instance) *instance = GetModuleHandleA(nullptr).id;
  if (window) *window = main_window().id;
  return VUX_OK;
}
// The presentation's current palette: the entry nearest to a colour, and an entry's colour.
template <class T>
VuxResult nearest_index(T*, const uint8_t* rgb, uint8_t* index) {
  // The output is cleared before any check, so a failure leaves index 0 in it.
  if (index) *index = 0;
  const HPALETTE palette(presentation_services().palette_current());
  if (!palette) return VUX_E_BAD_STATE;
  if (!rgb || !index) return VUX_E_NOT_FOUND;
  *index = static_cast<uint8_t>(GetNearestPaletteIndex(palette, RGB(rgb[0], rgb[1], rgb[2])));
  return VUX_OK;
}
template <class T>
VuxResult palette_colour(T*, int32_t index, uint8_t* rgb) {
  if (rgb) std::memset(rgb, 0, 3);
  const HPALETTE palette(presentation_services().palette_current());
  if (!palette) return VUX_E_BAD_STATE;
  PALETTEENTRY e{};
  // The index wraps to one byte: 256 reads entry 0 and -1 reads entry 255. An index past the end
  // of a smaller palette copies no entry and gives VUX_E_NOT_FOUND.
  if (!rgb || GetPaletteEntries(palette, static_cast<UINT>(index & 0xFF), 1, &e) != 1) return VUX_E_NOT_FOUND;
  rgb[0] = e.peRed;
  rgb[1] = e.peGreen;
  rgb[2] = e.peBlue;
  return VUX_OK;
}
template <class T>
VuxResult create_context(T*, const void* description, void** out) {
  return host_gc_from_description(description, out);
}

// The utility table: value operations at 8-28; the slots it does not offer answer "unsupported".
VuxHostUtilsOps make_utils() {
  VuxHostUtilsOps t{};
  host_common_ops(&t);
  for (auto& s : t.NotOffered3to7) s = not_offered;
  host_values_fill_utils(&t);
  t.CreateContext = create_context<VuxHostUtils>;
  for (auto& s : t.NotOffered30to33) s = not_offered;
  t.Ignored34 = ignored;
  for (auto& s : t.NotOffered35to40) s = not_offered;
  t.Dialog = dialog<VuxHostUtils>;
  t.ProgramHandles = program_handles<VuxHostUtils>;
  t.NearestPaletteIndex = nearest_index<VuxHostUtils>;
  t.PaletteColour = palette_colour<VuxHostUtils>;
  t.DialogParam = dialog_param<VuxHostUtils>;
  t.Ignored46 = ignored;
  t.Ignored47 = ignored;
  return t;
}
const VuxHostUtilsOps kUtilsOps = make_utils();

VuxHostUtils2Ops make_utils2() {
  VuxHostUtils2Ops t{};
  host_common_ops(&t);
  for (auto& s : t.NotOffered3to7) s = not_offered;
  t.CreateContext = create_context<VuxHostUtils2>;
  t.NearestPaletteIndex = nearest_index<VuxHostUtils2>;
  t.PaletteColour = palette_colour<VuxHostUtils2>;
  return t;
}
const VuxHostUtils2Ops kUtils2Ops = make_utils2();

VuxHostWindowsOps make_windows() {
  VuxHostWindowsOps t{};
  host_common_ops(&t);
  for (auto& s : t.NotOffered3to6) s = not_offered;
  t.Ignored7 = ignored;
  for (auto& s : t.NotOffered8to13) s = not_offered;
  return t;
}
const VuxHostWindowsOps kWindowsOps = make_windows();

constexpr VuxHostWindows2Ops kWindows2Ops = {HOST_COMMON_OPS(VuxHostWindows2), dialog<VuxHostWindows2>,
                                             program_handles<VuxHostWindows2>, dialog_param<VuxHostWindows2>,
                                             ignored, ignored};

// ---- progress ----------------------------------------------------------------------------------------

VuxResult pr_open(VuxHostProgress*, int32_t show_cancel) {
  // The program has one progress window at a time, so a plug-in can't take over one already open.
  // The range of 1000 set below matches the per-mille values pr_position sends.
  if (progress_window()) return VUX_E_BUSY;
  return progress_open("", 0, 1000, show_cancel != 0, kProgressTemplateStop) ? VUX_OK : VUX_E_BUSY;
}
// Null becomes an empty string and longer text is cut to 63 bytes.
std::string cut63(const char* text) { return std::string(text ? text : "").substr(0, 63); }
VuxResult pr_title(VuxHostProgress*, const char* text) {
  progress_set_title(cut63(text).c_str());
  return VUX_OK;
}
VuxResult pr_text(VuxHostProgress*, const char* text) {
  progress_set_detail(cut63(text).c_str());
  return VUX_OK;
}
VuxResult pr_position(VuxHostProgress*, int32_t done, int32_t total) {
  progress_set_position_text(progress_per_mille(done, total), nullptr);
  return VUX_OK;
}
int32_t pr_pump(VuxHostProgress*) { return progress_pump_messages() ? 1 : 0; }
VuxResult pr_close(VuxHostProgress*) {
  progress_close();
  return VUX_OK;
}
constexpr VuxHostProgressOps kProgressOps = {HOST_COMMON_OPS(VuxHostProgress), pr_open, pr_title, pr_text,
                                             pr_position, pr_pump, pr_close};

}  // namespace

int32_t progress_per_mille(int32_t done, int32_t total) {
  if (total == 0) return 0;
  // Widening first matters: 3000000 * 1000 doesn't fit in 32 bits. The division drops the
  // fraction, so 1 of 3 gives 333, and the result isn't clamped: 3 of 2 gives 1500.
  return static_cast<int32_t>(static_cast<int64_t>(done) * 1000 / total);
}

// The handle is copied before release_entry() clears the slot. The block isn't freed; the caller
// owns it from here.
MemHandle host_handle_take(VuxClassInstance* owner, int32_t n) {
  HostAppData* d = host_class_data<HostAppData>(owner);
  HandleEntry* e = entry_of(d, n);
  if (!e) return MemHandle();
  MemHandle h(e->handle);
  release_entry(d, n);
  return h;
}

uint32_t host_app_data_size() { return sizeof(HostAppData); }
VuxResult host_app_init(VuxClassInstance* inst) {
  *host_class_data<HostAppData>(inst) = HostAppData{};
  return VUX_OK;
}
// Clearing the data sets capacity to 0, so entry_of() rejects any number used afterwards and a
// second call finds no table to free.
void host_app_term(VuxClassInstance* inst) {
  HostAppData* d = host_class_data<HostAppData>(inst);
  if (d->table) mem_free_handle(d->table);  // blocks still held by plug-ins stay theirs
  *d = HostAppData{};
}

const void* host_handles_ops() { return &kHandlesOps; }
const void* host_handle_export_ops() { return &kExportOps; }
const void* host_app_info_ops() { return &kAppInfoOps; }
const void* host_utils_ops() { return &kUtilsOps; }
const void* host_utils2_ops() { return &kUtils2Ops; }
const void* host_windows_ops() { return &kWindowsOps; }
const void* host_windows2_ops() { return &kWindows2Ops; }
const void* host_progress_ops() { return &kProgressOps; }

namespace {
VuxResult br_open(VuxHostBrowser*, const char* address) {
  return browser_open(address ? address : "");
}
constexpr VuxHostBrowserOps kBrowserOps = {HOST_COMMON_OPS(VuxHostBrowser), br_open};
}  // namespace
const void* host_browser_ops() { return &kBrowserOps; }

}  // namespace plux
