// The window-state module: the engine module that owns what the presentation shows across runs.
// It starts a fresh global display list, saves the list with every object's object data, the
// palette and the keyboard focus into the user records and restores them when a run resumes; it
// carries the engine's suspend, resume, activation, shown and closing requests to the display
// objects (and starts and stops the engine's periodic motion task with them), keeps the keyboard
// focus among them, and hands the window's mouse and input-method messages on.
//
// Owns: the module block (22 bytes, tag 22: the display-list, object-data, object-index and
// palette block numbers, the focused object and its active state, the next member id), the
// focus, and the table of classes by saved index.
// Promises:
//  - a restore reads every saved block within its size: a display list whose records, lengths or
//    end mark do not hold, or an index entry pointing outside the data block, gives 5001 and
//    nothing of it is used;
//  - a restored record that is not an icon object comes back erased and goes at the next update
//    pass; when the object data are missing (5002) every restored object comes back erased, so
//    no object keeps handles of an earlier run;
//  - two objects storing under the same key keep separate blobs (the index is keyed by member id
//    and key); a key never stored reads back as none;
//  - setting the focus to the object that has it sends no focus message.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/memhandle.h"
#include "platform/win32/gdi.h"
#include "presentation/display/dmlist.h"
#include "script/vars/var_module.h"

inline constexpr int16_t kExwindModuleTag = 22;
inline constexpr int kExwindModuleSlot = 13;
// The input-method message to the focused object: value = the window message, x = its wParam,
// y = its lParam, dc = the presentation window's DC.
inline constexpr int DMSG_IME = 78;

int exwind_module_request(ModuleRequest* req);

// Object data: what a class writes on message 66 and reads on 67 (through the block's io_fn,
// with the block's ptr as the context). The write keeps the caller's handle (null stores an
// empty blob) and answers 0 or 8; the read answers a new block, or none.
using ObjDataWrite = int32_t (*)(MemHandle h, int32_t key, void* context);
using ObjDataRead = MemHandle (*)(int32_t key, void* context);

bool focus_get(int32_t* icon, uint16_t* kind);
bool focus_set(int32_t icon, uint16_t kind);
void focus_notify_active(bool active);
void erase_all_objects();
void wind_get_client_rect(RECT* out);
void presentation_invalidate_all();
void exwind_send_idle();
// The motion task's step: message 15 (value 1) to every icon object flagged for stepping (last
// record first); one that answers nonzero is no longer flagged. Answers how many stay flagged.
int exwind_send_steps();
// A mouse message of the presentation window (points in presentation coordinates): to the
// engine's mouse-input code, then the tracking event of the cursor (moves) or the button (presses
// and releases; double clicks tell none). Messages outside WM_MOUSEMOVE..WM_MBUTTONDBLCLK are
// ignored.
void exwind_mouse_message(UINT message, int32_t x, int32_t y);
// WM_IME_STARTCOMPOSITION, WM_IME_ENDCOMPOSITION and WM_IME_COMPOSITION to the object that has
// the keyboard focus (message 78); false when it is another message or no object has the focus.
bool exwind_ime_message(UINT message, WPARAM wp, LPARAM lp);

// The saved form names a class by its index (0: the default handler).
void dispobj_register_saved_class(uint32_t index, DispHandler h);
uint32_t dispobj_saved_index(DispHandler h);
DispHandler dispobj_saved_handler(uint32_t index);
// Classes of group members by saved index (0 line, 1 rectangle, 3 oval, ...).
void dispobj_register_group_class(uint32_t index, DispHandler h);
// A member list's bytes with every handler turned into its group index (0xFFFFFFFF when not in
// the table), and back (unknown indexes: the default handler and erased).
void dmlist_bytes_to_saved(uint8_t* bytes, uint32_t size);
void dmlist_bytes_from_saved(uint8_t* bytes, uint32_t size);

// The restore of the display list and the object data from the saved blocks (null: missing):
// 0, 5001 for a damaged list or index, 5002 without object data.
int32_t exwind_restore_from_blocks(const std::vector<uint8_t>* list, const std::vector<uint8_t>* data,
                                   const std::vector<uint8_t>* index, int slot);

// The module's state (tests).
void exwind_reset();
