// Sprite icons (see sprite.h).
#include "services/sprite.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "engine/flow/piece.h"
#include "engine/kernel/erase.h"
#include "engine/kernel/flow.h"
#include "engine/kernel/modules.h"
#include "engine/motion/motion.h"
#include "foundation/errcodes.h"
#include "foundation/le_bytes.h"
#include "foundation/services.h"
#include "platform/win32/system.h"
#include "platform/win32/window.h"
#include "plugins/assets.h"
#include "plugins/host.h"
#include "plugins/host_graphics.h"
#include "plugins/senders.h"
#include "presentation/display/dispicon.h"
#include "presentation/display/exwind.h"
#include "presentation/display/iconobj.h"
#include "presentation/display/screen.h"
#include "presentation/transitions/transition.h"
#include "storage/nodes/nodeprop.h"
#include "storage/nodes/nodetree.h"
#include "storage/nodes/world.h"
#include "script/vars/varstore.h"
#include "storage/records/urec.h"

namespace {

using plux::AssetIconObject;

// The node type whose icons this code serves: the executor is registered under it, and a restored
// object, a plug-in callback and a saved asset state are each turned away when their icon has
// another type.
constexpr int kSpriteIconKind = 14;
constexpr uint32_t kSpriteSavedClass = 10;
constexpr int kSpriteModuleSlot = 12;
// Written into the module request when a piece starts fresh or is saved, and compared on restore;
// a request with another tag gets kErrFormatOld before its resume bytes are read.
constexpr int16_t kSpriteModuleTag = 4;
// The key under which save_state writes an object's block and restore_state asks for it, so the
// two must agree; with a changed key, blocks saved earlier would not be found.
constexpr uint16_t kSpriteStateKey = 0x5350;
constexpr VuxResult kNotASprite = static_cast<VuxResult>(0x800407D2u);
constexpr uint16_t kPropPosition = 5, kPropSize = 75, kPropFore = 79, kPropBack = 80;
constexpr uint32_t kPropInk = 0x2070470;
const char kMediaSpriteType[] = "QuickTimeMedia";

// What is kept for one display object. The link's Info call fills flags: byte 0 holds the
// VUX_SPRITE_WANTS_* bits, bit 0 of byte 4 means that the sprite needs no position updates from
// the motion step, and byte 8 decides whether it counts as opaque. The asset pointer carries no
// reference, so drop_link checks it against the asset index before using it.
struct SpriteState {
  int32_t icon = 0;
  AssetIconObject* asset = nullptr;
  VuxSprite* link = nullptr;  // one reference of ours (the asset's link holds its own)
  uint8_t flags[16] = {};
  RECT prev{};
  bool has_prev = false;
  RECT drawn{};
  bool was_drawn = false;
};
// Keyed by the display object's number. sprite_create and restore_state put an entry in and
// drop_link takes it out. Map entries keep their address while others come and go, so a
// SpriteState pointer holds until its own entry is erased.
std::map<uint32_t, SpriteState> g_sprites;

// The one sprite-draw object the position updates hand to the sprites, and its member.
VuxSpriteInvalidate* g_draw = nullptr;
// Raised by invalidate when a sprite reports an area. sprite_changed clears it before the Move
// call and reads it after, to learn whether the sprite named an area itself.
bool g_sprite_changed_flag = false;
bool g_drawing = false;  // a sprite draws: what it changes waits for the next update

// An entry without a link counts as absent. Code that has called into a plug-in looks the state up
// here again instead of using its old pointer, since the sprite may have been dropped during the
// call.
SpriteState* state_of(uint32_t member) {
  auto it = g_sprites.find(member);
  return it == g_sprites.end() || !it->second.link ? nullptr : &it->second;
}

bool wants(const SpriteState& s, uint8_t bit) { return (s.flags[0] & bit) != 0; }
// A sprite that follows its display object, or asks for idle or step events, takes the motion
// task's steps.
bool needs_steps(const SpriteState& s) {
  return !(s.flags[4] & 1) || wants(s, VUX_SPRITE_WANTS_IDLE) || wants(s, VUX_SPRITE_WANTS_STEP);
}
// The object's stepping flag as the sprite's wishes want it; the motion task runs while one is set.
void set_stepping(uint8_t* m, const SpriteState& s) {
  // A sprite with no wishes at all still steps while bit 0 of flags[4] is clear, because it must
  // follow its display object. Nothing here stops the task; clearing the flag merely withdraws
  // this object.
  const bool on = needs_steps(s);
  icon_obj_set_stepping(m, on ? 1 : 0);
  if (on) motion_task_start();
}

// Sends an event record to the sprite; the sprite's "handled" answer.
int32_t send_record(SpriteState& s, const VuxAssetEventRecord& e) {
  VuxAssetState st;
  plux::asset_state_pair(st);
  int32_t handled = 0;
  // The link is copied to a local because the entry behind s may be erased during the call; after
  // Event neither s nor its link field is read again. An Event that leaves handled alone counts as
  // not handled.
  VuxSprite* link = s.link;
  VUX_ADDREF(link);  // the sprite may be detached while it answers
  (void)link->ops->Event(link, &e, st, &handled);
  VUX_RELEASE(link);
  return handled;
}
int32_t send_event(SpriteState& s, int32_t code, int32_t x, int32_t y, int32_t message, int32_t modifiers) {
  VuxAssetEventRecord e{};
  e.code = code;
  e.x = x;
  e.y = y;
  e.tick = GetTickCount();
  e.message = message;
  e.modifiers = modifiers;
  return send_record(s, e);
}
// An event at the pointer, with the modifier keys held.
int32_t send_plain(SpriteState& s, int32_t code) { return send_record(s, plux::asset_event_record(code)); }

// Turns the icon's ink property into the code for the draw record: 0 gives 8 and 7 gives 9, while
// 2 and 3 stay as they are. A value not listed gives 0.
uint8_t ink_code(int32_t ink) {
  switch (ink) {
    case 0: return 8;
    case 1: return 36;
    case 2: return 2;
    case 3: return 3;
    case 7: return 9;
    default: return 0;
  }
}

// A property of at least three bytes is copied in its stored order. A missing or shorter one
// yields the fallback, split from the high byte down: 0xFF8000 becomes FF, 80, 00. The fourth byte
// is 1 in both cases.
void colour_of(NodeId node, uint16_t tag, uint32_t fallback, uint8_t out[4]) {
  NodePropLock c(node, tag);
  if (c && c.length() >= 3) {
    std::memcpy(out, c.data(), 3);
  } else {
    out[0] = uint8_t(fallback >> 16);
    out[1] = uint8_t(fallback >> 8);
    out[2] = uint8_t(fallback);
  }
  out[3] = 1;
}

bool is_media_sprite(int32_t icon) {
  NodePropLock name(NodeId(icon), plux::kAssetTypeProp);
  if (!name) return false;
  // The property's bytes need not end in a zero, so they are copied by length first. Comparing
  // through c_str then stops at the first zero byte, and a name stored with a trailing zero
  // matches as well.
  const std::string t(reinterpret_cast<const char*>(name.data()), name.length());
  return std::strcmp(t.c_str(), kMediaSpriteType) == 0;
}

}  // namespace

// Built anew from the display object and its icon for each draw, move and hit test, so a changed
// position, ink or colour counts at the next call without any cache to refresh.
VuxAssetDrawRecord sprite_draw_record(uint8_t* m) {
  VuxAssetDrawRecord d{};
  const RECT r = dm_bounds(m);
  // The plug-in's rectangle runs top, left, bottom, right, whereas the Windows RECT starts with
  // left; the members are therefore passed one by one.
  d.dest = VuxRect{r.top, r.left, r.bottom, r.right};
  d.draw_flags = (dm_flags(m) & kDmFront) ? 2 : 1;
  const int32_t icon = icon_obj_icon(m);
  const NodeId node(icon);
  // Flag 4 of the world entry: a piece without a file of its own.
  d.icon_flags = world_test_flag4(node_slot(node)) ? 4 : 0;
  d.ink = ink_code(node_get_prop(node, kPropInk));
  colour_of(node, kPropFore, 0x000000, d.fore);
  colour_of(node, kPropBack, 0xFFFFFF, d.back);
  d.source = nullptr;
  return d;
}

namespace {

// The sprite-draw object (made once), told the member whose sprite reports its changes.
VuxSpriteInvalidate* draw_service(uint32_t member) {
  // The caller borrows the returned pointer and must not release it. drop_link releases the object
  // with the last sprite, and the next call here makes a new one.
  if (!g_draw) {
    void* out = nullptr;
    if (plugin_create_instance(plux::vux_host_session(), VUX_CLSID_SPRITE_DRAW, VUX_IID_SPRITE_INVALIDATE, &out) !=
            VUX_OK ||
        !out)
      return nullptr;
    g_draw = static_cast<VuxSpriteInvalidate*>(out);
  }
  // The one object serves all sprites, so its member has to be set again before each Move, or
  // areas would go to the sprite that moved last. Entry 3 of the table is SetMember in SetupOps
  // below, right after the three common slots; the call goes by that index.
  void* setup = nullptr;
  const VuxGuid iid = VUX_IID_SPRITE_INVALIDATE_SETUP;
  if (VUX_QUERY(g_draw, &iid, &setup) == VUX_OK && setup) {
    auto* s = static_cast<VuxUnknown*>(setup);
    using SetFn = VuxResult (*)(VuxUnknown*, uint32_t);
    (void)reinterpret_cast<const SetFn*>(s->ops)[3](s, member);
    VUX_RELEASE(s);
  }
  return g_draw;
}

// The position update: the sprite hears where its display object is and reports what it changed.
void sprite_move(uint8_t* m, SpriteState& s) {
  VuxSpriteInvalidate* changes = draw_service(dm_id(m));
  const VuxAssetDrawRecord d = sprite_draw_record(m);
  VuxSprite* link = s.link;
  VUX_ADDREF(link);
  (void)link->ops->Move(link, &d, changes);
  VUX_RELEASE(link);
}

// The layer class a sprite's flags and its icon ask for: 8 (opaque) when its property 10 is set
// or the sprite is opaque, else 4 above layer 0, else 2.
uint16_t layer_bits_of(int32_t icon, const uint8_t flags[16], int32_t layer) {
  // With neither opaque condition met the layer decides: layer 3 gives kDmMiddle, layer 0 or -2
  // gives kDmBack.
  if (node_get_prop(NodeId(icon), 10) != 0 || flags[8] == 2) return kDmFront;
  return layer > 0 ? kDmMiddle : kDmBack;
}

// Forgets a sprite object's link (detached from its asset).
void drop_link(uint32_t member) {
  auto it = g_sprites.find(member);
  if (it == g_sprites.end()) return;
  // The state is copied and its entry erased before the plug-in is called. A callback that arrives
  // during the detaching then finds no sprite for this number, and a second drop_link for it does
  // nothing.
  SpriteState s = it->second;
  g_sprites.erase(it);
  if (s.link) {
    (void)s.link->ops->SetCallback(s.link, nullptr);
    // The asset is used only if the index still gives this same object for the icon; the
    // comparison itself does not touch what the pointer refers to. Our own reference to the link
    // goes last, as both calls before it need the link.
    if (s.asset && plux::asset_index_find(s.icon) == s.asset) (void)plux::asset_detach_callback(s.asset, s.link);
    VUX_RELEASE(s.link);
  }
  // The sprite-draw object lives while sprites are shown.
  if (g_sprites.empty() && g_draw) {
    VUX_RELEASE(g_draw);
    g_draw = nullptr;
  }
}

// Gives a sprite its callback object (told the asset and the display object).
VuxResult give_callback(SpriteState& s, uint32_t member) {
  // Needs s.asset and s.link, so attach must have succeeded, and the sprite's entry should be in
  // g_sprites by now, since the callback finds its sprite by the member number.
  void* out = nullptr;
  VuxResult r = plugin_create_instance(plux::vux_host_session(), VUX_CLSID_SPRITE_CALLBACK, VUX_IID_SPRITE_CALLBACK, &out);
  if (r != VUX_OK || !out) return r != VUX_OK ? r : VUX_E_NO_INTERFACE;
  auto* cb = static_cast<VuxSpriteCallback*>(out);
  (void)cb->ops->SetAsset(cb, s.asset->asset);
  (void)cb->ops->SetSprite(cb, member);
  r = s.link->ops->SetCallback(s.link, cb);
  // Gives up the reference from the creation; from here on the link's own reference keeps the
  // callback object alive.
  VUX_RELEASE(cb);
  return r;
}

// Attaches a new link of the icon's asset; 0 or the plug-in's code.
VuxResult attach(int32_t icon, SpriteState* s) {
  AssetIconObject* a = nullptr;
  // Until both plug-in calls have succeeded the caller's state is left untouched, so after a
  // failure there is nothing for it to undo.
  VuxResult r = plux::asset_index_get(icon, 0, &a);
  if (r != VUX_OK) return r;
  VuxSprite* link = nullptr;
  r = plux::asset_attach_callback(a, &link);
  if (r != VUX_OK) return r;
  s->icon = icon;
  s->asset = a;
  s->link = link;
  // Cleared first so that a sprite whose Info fills in nothing reads as one that asks for no
  // events and is not opaque.
  std::memset(s->flags, 0, sizeof s->flags);
  (void)link->ops->Info(link, s->flags);
  return VUX_OK;
}

bool object_under_point_is(uint8_t* m, int32_t x, int32_t y) {
  int32_t icon = 0;
  uint16_t kind = 0;
  // True only if the topmost find is this very object, by icon and kind together. A release over
  // another object that covers the sprite therefore counts as outside, even within the sprite's
  // bounds.
  return icon_obj_find_at_point(POINT{x, y}, &icon, &kind) && icon == icon_obj_icon(m) && kind == icon_obj_kind(m);
}

// The step of a sprite that asks for idle messages: the position update unless it stands still,
// then its step and idle events.
void step(uint8_t* m, SpriteState& s) {
  // The number is taken while m is known to be good. The move and the step event both run plug-in
  // code that may remove the sprite, so the state is fetched anew after each of them.
  const uint32_t id = dm_id(m);
  if (!(s.flags[4] & 1)) sprite_move(m, s);
  SpriteState* again = state_of(id);
  if (!again) return;
  if (wants(*again, VUX_SPRITE_WANTS_STEP)) send_plain(*again, VUX_EVT_STEP);
  again = state_of(id);
  if (again && wants(*again, VUX_SPRITE_WANTS_IDLE)) send_plain(*again, VUX_EVT_IDLE);
}

// The sprite's instance state as {u32 length, data}.
int32_t save_state(uint8_t* m, SpriteState& s, DispMsgBlock* b) {
  // The return value is 0 on every path; success or failure travels in b->sub, where 8 stands for
  // a failed save or no memory.
  if (!b || !b->io_fn) return 0;
  MemHandle h{};
  uint32_t n = 0;
  if (plux::vux_instance_save(reinterpret_cast<VuxUnknown*>(s.link), &h, &n) != VUX_OK) {
    b->sub = 8;
    return 0;
  }
  // Five bytes of state make a block of nine: the length 5 in four bytes, then the data. A sprite
  // without state still writes its four-byte length of 0, which restore_state accepts and skips.
  std::vector<uint8_t> block(4 + n);
  le::put32(block.data(), n);
  if (n) std::memcpy(block.data() + 4, mem_addr(h), n);
  if (h) mem_free_handle(h);
  MemHandle out = mem_handle_from_bytes(block.data(), uint32_t(block.size()));
  if (!out) {
    b->sub = 8;
    return 0;
  }
  // The field io_fn holds a writer during a save and a reader during a restore; the message
  // decides which cast is right. The block's handle stays ours and is freed after the write.
  b->sub = uint16_t(reinterpret_cast<ObjDataWrite>(b->io_fn)(out, kSpriteStateKey, b->ptr));
  mem_free_handle(out);
  (void)m;
  return 0;
}

// An object whose sprite cannot be had again is kept as an erased plain object.
void make_plain(uint8_t* m) {
  // Besides the flags, the class number in the object's tail is changed to the default handler's,
  // so that the record no longer names the sprite class, for which there is no state.
  dm_set_flags(m, uint16_t((dm_flags(m) & ~kDmShown) | kDmErased));
  le::put32(icon_tail(m), dispobj_class_id(dispobj_default_handler));
}

int32_t restore_state(uint8_t* m, DispMsgBlock* b) {
  const uint32_t id = dm_id(m);
  const int32_t icon = icon_obj_icon(m);
  // A restore may reach an object that still has a sprite; dropping it first detaches and releases
  // the old link before a new one takes its place.
  drop_link(id);
  SpriteState s;
  if (node_type(NodeId(icon)) != kSpriteIconKind || attach(icon, &s) != VUX_OK) {
    make_plain(m);
    return 0;
  }
  // The entry goes into the map before the callback is given and the state restored, because the
  // sprite may call back during either, and those calls look it up by number.
  g_sprites[id] = s;
  SpriteState& live = g_sprites[id];
  set_stepping(m, live);
  (void)give_callback(live, id);
  // Without a message block or reader there is no saved data, and the sprite simply stays as newly
  // attached.
  MemHandle h = b && b->io_fn ? reinterpret_cast<ObjDataRead>(b->io_fn)(kSpriteStateKey, b->ptr) : MemHandle{};
  if (h) {
    const uint32_t size = mem_handle_size(h);
    const uint8_t* p = mem_addr_as<uint8_t>(h);
    const uint32_t n = size >= 4 ? le::u32(p) : 0;
    // The stored length is checked against what follows it. Comparing with size - 4, after size is
    // known to be at least 4, cannot overflow as n + 4 could: a block of 12 bytes takes a length
    // up to 8, and 9 is damaged.
    if (size < 4 || n > size - 4) {
      b->sub = uint16_t(kErrDamaged);
    } else if (n) {
      MemHandle data = mem_handle_from_bytes(p + 4, n);
      if (data) (void)plux::vux_instance_restore(reinterpret_cast<VuxUnknown*>(live.link), data, n);
    }
    mem_free_handle(h);
  }
  // A restored sprite hears the created event too, after its state is back, provided that the
  // calls above have not removed it.
  if (SpriteState* again = state_of(id); again && wants(*again, VUX_SPRITE_WANTS_CREATE))
    send_plain(*again, VUX_EVT_CREATED);
  return 0;
}

}  // namespace

// Routes a display object's messages to its sprite. The answers differ by message: -1 for a hit, 1
// for a press, key or focus change that the sprite handled, 0 otherwise, or what the default
// handler says for messages passed on to it.
int32_t sprite_handler(uint8_t* m, int message, DispMsgBlock* b) {
  const uint32_t id = dm_id(m);
  // Has to come before the lookup, because this message is what creates the entry. Other messages
  // for an object without a sprite go to the default handler.
  if (message == DMSG_RESTORE_STATE) return restore_state(m, b);
  SpriteState* s = state_of(id);
  if (!s) return dispobj_default_handler(m, message, b);
  const bool mouse = wants(*s, VUX_SPRITE_WANTS_POINTER), keys = wants(*s, VUX_SPRITE_WANTS_KEYS);
  switch (message) {
    case DMSG_DRAW: {
      if (!b) return 0;
      RECT r = dm_bounds(m);
      // Limits the drawing to the object's own region within its bounds; when nothing can be
      // selected the sprite is not asked to draw and its drawn rectangle stays as it was.
      if (!rlist_select_clip(dm_first(m), &r, b->dc)) return 0;
      // If the sprite was last drawn at 0 to 50 and now stands at 10 to 60, the old 0 to 50 is
      // kept in prev, and DMSG_POST_AREAS later invalidates it so that the strip left behind is
      // repainted.
      if (s->was_drawn && !EqualRect(&s->drawn, &r)) {
        s->prev = s->drawn;
        s->has_prev = true;
      }
      s->drawn = r;
      s->was_drawn = true;
      void* gc = nullptr;
      if (plux::vux_gc_create(b->dc.id, 0, &gc) == VUX_OK && gc) {
        const VuxAssetDrawRecord d = sprite_draw_record(m);
        VuxAssetState st;
        plux::asset_state_pair(st);
        VuxSprite* link = s->link;
        VUX_ADDREF(link);
        // While this is set, sprite_changed does not flush to the screen, so a sprite that reports
        // a change from inside its Draw does not start another update in the middle of this one.
        g_drawing = true;
        (void)link->ops->Draw(link, &d, st, static_cast<VuxGraphicsContext*>(gc));
        g_drawing = false;
        VUX_RELEASE(link);
        VUX_RELEASE(static_cast<VuxGraphicsContext*>(gc));
      }
      // Reached whether or not a graphics context could be made, so that the clip selected above
      // does not stay in the device context for the next object.
      SelectClipRgn(b->dc, HRGN{});
      return 0;
    }
    case DMSG_HIT_TEST: {
      if (!b) return 0;
      const RECT r = dm_bounds(m);
      // Right and bottom lie outside: bounds from 10 to 20 take 10 through 19. The sprite is asked
      // only about points within, and its answer lets transparent parts fall through to what lies
      // below.
      if (b->x < r.left || b->x >= r.right || b->y < r.top || b->y >= r.bottom) return 0;
      const VuxAssetDrawRecord d = sprite_draw_record(m);
      int32_t hit = 0;
      if (s->link->ops->HitTest(s->link, &d, b->x, b->y, &hit) != VUX_OK || !hit) return 0;
      // The hit object is handed back in the message block itself; the -1 tells that it is there.
      b->ptr = m;
      return -1;
    }
    case DMSG_MOUSE_UP:
    case DMSG_DRAG_END:
    case 51:
      if (!mouse || !b) return 0;
      {
        // The release goes to the sprite wherever the pointer is, and the event code tells it
        // whether it still was over the sprite. The sprite's answer is not passed on.
        const bool inside = object_under_point_is(m, b->x, b->y);
        const int32_t code = message == 51 ? (inside ? VUX_EVT_RIGHT_UP_INSIDE : VUX_EVT_RIGHT_UP_OUTSIDE)
                                           : (inside ? VUX_EVT_MOUSE_UP_INSIDE : VUX_EVT_MOUSE_UP_OUTSIDE);
        send_event(*s, code, b->x, b->y, 0, plux::asset_modifiers_held());
      }
      return 0;
    case DMSG_MOUSE_DOWN:
    case 50: {
      if (!mouse || !b) return 0;
      // Icon and kind are read before the focus changes, since that call may run other code;
      // afterwards neither m nor s is used, and the state is looked up by number.
      const int32_t icon = icon_obj_icon(m);
      const uint16_t kind = icon_obj_kind(m);
      (void)focus_set(icon, kind);
      SpriteState* again = state_of(id);
      if (!again) return 0;
      // A nonzero value in the block marks the second press of a double click, for either button.
      const int32_t code = message == DMSG_MOUSE_DOWN ? (b->value ? VUX_EVT_DOUBLE_CLICK : VUX_EVT_MOUSE_DOWN)
                                                      : (b->value ? VUX_EVT_RIGHT_DOUBLE : VUX_EVT_RIGHT_DOWN);
      return send_event(*again, code, b->x, b->y, 0, plux::asset_modifiers_held()) ? 1 : 0;
    }
    case DMSG_MOUSE_ENTER:
    case DMSG_MOUSE_LEAVE:
    case DMSG_MOUSE_OVER:
      if (!mouse || !b) return 0;
      send_event(*s, message == DMSG_MOUSE_ENTER ? VUX_EVT_POINTER_ENTERED
                     : message == DMSG_MOUSE_LEAVE ? VUX_EVT_POINTER_LEFT
                                                   : VUX_EVT_POINTER_WITHIN,
                 b->x, b->y, 0, plux::asset_modifiers_held());
      return 0;
    case 61: {
      // A key going down: only a key that is no character (bit 0x10000) is the sprite's here.
      if (!keys || !b || !(b->key & 0x10000)) return 0;
      // The modifiers come from bits in the key value itself, not from the keyboard's present
      // state. A key of 0x30025 gives VUX_MOD_SHIFT and the message 0x10025: the mask keeps the
      // low 16 bits and the bit for a key that is no character.
      int32_t mods = 0;
      if (b->key & 0x20000) mods |= VUX_MOD_SHIFT;
      if (b->key & 0x40000) mods |= VUX_MOD_CTRL;
      if (b->key & 0x80000) mods |= VUX_MOD_ALT;
      return send_event(*s, VUX_EVT_KEY, 0, 0, b->key & 0x1FFFF, mods) ? 1 : 0;
    }
    case 63:
      if (!keys || !b) return 0;
      return send_event(*s, VUX_EVT_KEY_UP, 0, 0, b->key, plux::asset_modifiers_held()) ? 1 : 0;
    case 64:
      // A message with bit 0 of sub set is not offered to the sprite. Otherwise it gets the same
      // event code as for 61, but with the whole key value and the modifiers held now.
      if (!keys || !b || (b->sub & 1)) return 0;
      return send_event(*s, VUX_EVT_KEY, 0, 0, b->key, plux::asset_modifiers_held()) ? 1 : 0;
    case DMSG_FOCUS:
      if (!keys) return 0;
      // A message without a block counts as losing the focus.
      return send_plain(*s, b && b->sub ? VUX_EVT_FOCUS_GAINED : VUX_EVT_FOCUS_LOST) ? 1 : 0;
    case DMSG_SUSPEND:
      if (wants(*s, VUX_SPRITE_WANTS_RUN)) send_plain(*s, b && b->sub ? VUX_EVT_RUN : VUX_EVT_PAUSE);
      return 0;
    case DMSG_WINDOW_SHOWN:
    case DMSG_CLOSING:
    case DMSG_DEPTH_CHANGED:
      if (wants(*s, VUX_SPRITE_WANTS_SHOW))
        send_plain(*s, message == DMSG_WINDOW_SHOWN ? VUX_EVT_SHOWN
                       : message == DMSG_CLOSING    ? VUX_EVT_CLOSING
                                                    : VUX_EVT_DEPTH_CHANGED);
      return 0;
    case DMSG_IDLE:
      // An idle pass gives the idle event to the sprites that ask for it.
      if (!(dm_flags(m) & kDmErased) && wants(*s, VUX_SPRITE_WANTS_IDLE)) send_plain(*s, VUX_EVT_IDLE);
      return 0;
    case DMSG_TICK:
      // The motion task's step: the sprite follows its display object and gets its step and idle
      // events; it stays flagged for the next step.
      if (b && b->value) step(m, *s);
      return 0;
    case DMSG_DESTROY:
    case DMSG_ERASE:
      // The sprite hears of its erasure while its link and callback are still in place. It is then
      // dropped by number rather than through s, which the event may have made stale, and the
      // default handler finishes the display object's part.
      if (wants(*s, VUX_SPRITE_WANTS_CREATE)) send_plain(*s, VUX_EVT_ERASED);
      drop_link(id);
      return dispobj_default_handler(m, message, b);
    case DMSG_SAVE_STATE:
      return save_state(m, *s, b);
    case DMSG_POST_AREAS:
      // Adds the place the sprite has left to the areas to repaint, once for each recorded move.
      if (s->has_prev && b) {
        dispobj_invalidate_rect(m, s->prev);
        s->has_prev = false;
      }
      return dispobj_default_handler(m, message, b);
    default:
      return dispobj_default_handler(m, message, b);
  }
}

// Makes the sprite's link and its display object and joins them in g_sprites. Returns the object's
// number, or 0 after an error box has been shown, so callers need not report the failure
// themselves.
uint32_t sprite_create(int32_t icon, uint16_t seq) {
  SpriteState s;
  if (const VuxResult r = attach(icon, &s); r != VUX_OK) {
    (void)engine_services().icon_error_box(icon, plux::vux_error_to_code(r));
    return 0;
  }
  const NodeId node(icon);
  int32_t b[4] = {};
  (void)plux::asset_get_bounds(s.asset, b);  // top, left, bottom, right
  // Bounds of top 0, left 0, bottom 120, right 160 give a width of 160 and a height of 120. A size
  // set on the icon replaces both.
  int32_t w = b[3] - b[1], h = b[2] - b[0];
  int32_t size[2] = {};
  if (node_prop_get_pair(node, kPropSize, size)) w = size[0], h = size[1];
  int32_t at[2] = {};
  (void)node_prop_get_pair(node, kPropPosition, at);
  const POINT o = screen_get_origin();
  // A position of 20, 30 with the screen's origin at 100, 50 and a size of 160 by 120 gives left
  // 120, top 80, right 280, bottom 200. A missing position counts as 0, 0.
  const RECT bounds{at[0] + o.x, at[1] + o.y, at[0] + o.x + w, at[1] + o.y + h};
  int32_t layer = 0;
  if (!display_layer_override(icon, &layer)) display_icon_number(icon, 1044, &layer);
  // Keeps the layer within what a signed 16-bit field can hold, so a value such as 40000 becomes
  // 32767 instead of wrapping to a negative layer.
  layer = std::clamp<int32_t>(layer, -32768, 32767);
  const uint16_t bits = layer_bits_of(icon, s.flags, layer);
  std::vector<uint8_t> rec(size_t(kDmHeader), 0);
  dm_set_bounds(rec.data(), bounds);
  dm_set_extent(rec.data(), bounds);
  uint16_t flags = 0;
  // An object in the front class is also marked opaque; sprite_update_flags keeps the two together
  // when the sprite changes its mind later.
  if (bits == kDmFront) flags |= kDmOpaque;
  if (s.flags[0] & VUX_SPRITE_WANTS_POINTER) flags |= kDmTracking;
  dm_set_flags(rec.data(), flags);
  const bool erase_previous = (node_get_prop(node, 0x2030001) & 0xFFFF) != 0;
  const uint32_t id = icon_obj_create(rec, sprite_handler, icon, 0, bits, layer, erase_previous);
  // The sprite is not in g_sprites yet, so drop_link could not find it; the link is detached and
  // released here by hand.
  if (!id) {
    (void)plux::asset_detach_callback(s.asset, s.link);
    VUX_RELEASE(s.link);
    (void)engine_services().icon_error_box(icon, kErrOutOfMemory);
    return 0;
  }
  // The number exists only after the object has been made, so this is the earliest point for the
  // entry. It must come before the callback and the created event, which both lead back to
  // state_of.
  g_sprites[id] = s;
  if (uint8_t* made = icon_obj_lock(icon, 0)) {
    set_stepping(made, g_sprites[id]);
    dmlist_unlock(dmlist_global());
  }
  (void)give_callback(g_sprites[id], id);
  icon_obj_set_seq(icon, 0, seq, 1);
  // The created event comes last, when object, callback and sequence number are all in place for
  // whatever the sprite does in answer.
  if (SpriteState* again = state_of(id); again && wants(*again, VUX_SPRITE_WANTS_CREATE))
    send_plain(*again, VUX_EVT_CREATED);
  return id;
}

// Shows the icon's sprite and returns 1, or 0 if none could be made. One already shown keeps its
// link and state when no transition is set, and just gets its layer and sequence number renewed;
// with a transition it is erased and made again.
int sprite_icon_run(int32_t icon, uint16_t seq) {
  screen_follow_presentation_window();
  const NodeId node(icon);
  const int transition = node_get_prop(node, 0x4020001);
  if (icon_obj_exists(icon, 0)) {
    exwind_clear_transition();
    if (transition) {
      icon_obj_erase(icon, 0);
      exwind_flush_transition(false);
    } else {
      int32_t layer = 0;
      const bool overridden = display_layer_override(icon, &layer);
      if (!overridden) display_icon_number(icon, 1044, &layer);
      // Stays zero if the object has no sprite state, which layer_bits_of reads as not opaque. The
      // copy lets the list be unlocked before the layer is changed.
      uint8_t flags[16] = {};
      if (uint8_t* m = icon_obj_lock(icon, 0)) {
        if (SpriteState* s = state_of(dm_id(m))) std::memcpy(flags, s->flags, sizeof flags);
        dmlist_unlock(dmlist_global());
      }
      // Class bits are worked out only for an overridden layer; otherwise 0 is passed in their
      // place.
      icon_obj_set_layer(icon, 0, layer, overridden ? layer_bits_of(icon, flags, layer) : 0, 1);
      icon_obj_set_seq(icon, 0, seq, 1);
      exwind_flush_transition(true);
      return 1;
    }
  }
  // Without a transition, changes already waiting are shown before the new sprite is made. With
  // one they are left for the flush after the creation, together with the sprite.
  if (!transition) exwind_flush_transition(false);
  exwind_set_transition(transition, icon, 63);
  const uint32_t id = sprite_create(icon, seq);
  exwind_flush_transition(true);
  return id ? 1 : 0;
}

namespace {
// The display object of a sprite callback: a top-level object of a sprite icon.
uint8_t* sprite_object(uint32_t member) {
  // On success the display list stays locked and the caller must unlock it when done with the
  // pointer; on null it is already unlocked. The number comes from a plug-in's callback and may be
  // out of date, so object, icon type and sprite state are all checked.
  DisplayMemberList* l = dmlist_global();
  if (!l->h || !dmlist_lock(l)) return nullptr;
  uint8_t* m = dmlist_find_top(l, member);
  if (!m || !is_icon_obj(m) || node_type(NodeId(icon_obj_icon(m))) != kSpriteIconKind || !state_of(member)) {
    dmlist_unlock(l);
    return nullptr;
  }
  return m;
}
}  // namespace

// Run when a sprite says that its wishes have changed: asks Info again and brings stepping,
// pointer tracking and layer class into line. An unknown number gets kNotASprite.
int32_t sprite_update_flags(uint32_t member) {
  uint8_t* m = sprite_object(member);
  if (!m) return kNotASprite;
  SpriteState& s = *state_of(member);
  (void)s.link->ops->Info(s.link, s.flags);
  set_stepping(m, s);
  const int32_t icon = icon_obj_icon(m);
  const int32_t layer = icon_obj_layer(m);
  const uint16_t bits = s.flags[8] & 2 ? kDmFront : layer > 0 ? kDmMiddle : kDmBack;
  uint16_t f = dm_flags(m);
  f = (s.flags[0] & VUX_SPRITE_WANTS_POINTER) ? uint16_t(f | kDmTracking) : uint16_t(f & ~kDmTracking);
  dm_set_flags(m, f);
  // Decided while the list is locked. The layer change runs with the list unlocked, so m is not
  // used past the unlock and the object is locked afresh by its icon to set the opaque flag.
  const bool reclass = (dm_flags(m) & kDmLayerMask) != bits;
  dmlist_unlock(dmlist_global());
  if (reclass) {
    icon_obj_set_layer(icon, 0, layer, bits, 0);
    if (uint8_t* again = icon_obj_lock(icon, 0)) {
      const uint16_t g = dm_flags(again);
      dm_set_flags(again, bits == kDmFront ? uint16_t(g | kDmOpaque) : uint16_t(g & ~kDmOpaque));
      dmlist_unlock(dmlist_global());
    }
    exwind_flush_transition(true);
  }
  return VUX_OK;
}

// Lets the sprite report its changed areas by way of a Move call. The list stays locked from
// sprite_object to the unlock near the end, and the invalidate calls made meanwhile lock it once
// more.
int32_t sprite_changed(uint32_t member) {
  uint8_t* m = sprite_object(member);
  if (!m) return kNotASprite;
  g_sprite_changed_flag = false;
  sprite_move(m, *state_of(member));
  // A sprite of the media type that reported no area is repainted whole. An area off the screen
  // also counts as reported, as invalidate raises the flag before it clips.
  if (!g_sprite_changed_flag && is_media_sprite(icon_obj_icon(m))) {
    // The object is looked up again because the Move call ran plug-in code since m was obtained.
    if (uint8_t* again = dmlist_find_top(dmlist_global(), member)) dispobj_invalidate_rect(again, dm_bounds(again));
  }
  g_sprite_changed_flag = false;
  dmlist_unlock(dmlist_global());
  // What the sprite changed reaches the screen now.
  if (!g_drawing) exwind_flush_transition(false);
  return VUX_OK;
}

// Begins again at the first entry each time, since drop_link erases it and an iterator to it would
// no longer hold. The last one also releases the shared sprite-draw object.
void sprite_forget_all() {
  while (!g_sprites.empty()) drop_link(g_sprites.begin()->first);
}

int sprite_object_count() { return int(g_sprites.size()); }
// Copies the flags as last read from the sprite, without asking it again; out is left alone when
// the answer is false.
bool sprite_flags(uint32_t member, uint8_t out[16]) {
  SpriteState* s = state_of(member);
  if (!s) return false;
  std::memcpy(out, s->flags, 16);
  return true;
}

// ---- the sprite callback and sprite-draw classes ------------------------------------------------------
namespace {
using plux::HostObject;
using plux::hio_addref;
using plux::hio_query;
using plux::hio_release;
// Shared by both interfaces of one callback object. Calls that need the member or the asset answer
// VUX_E_BAD_STATE while it is zero or null.
struct CallbackData {
  VuxAsset* asset;  // no reference: the asset holds its links, which hold this object
  uint32_t member;
};
// Either interface pointer leads through its host object to the same owner, so what SetAsset
// stores through one is what a post through the other sees.
CallbackData* cb_data(void* self) { return plux::host_class_data<CallbackData>(plux::host_object_of(self)->owner); }

VuxResult cb_changed(VuxSpriteCallback* self) {
  CallbackData* d = cb_data(self);
  return d->member ? sprite_changed(d->member) : VUX_E_BAD_STATE;
}
VuxResult cb_flags(VuxSpriteCallback* self) {
  CallbackData* d = cb_data(self);
  return d->member ? sprite_update_flags(d->member) : VUX_E_BAD_STATE;
}
// Passes both arguments unread to the asset's Notify and hands back its result.
VuxResult cb_forward(VuxSpriteCallback* self, int32_t a, intptr_t b) {
  CallbackData* d = cb_data(self);
  return d->asset ? d->asset->ops->Notify(d->asset, a, b) : VUX_E_BAD_STATE;
}
VuxResult cb_set_asset(VuxSpriteCallback* self, VuxAsset* asset) {
  cb_data(self)->asset = asset;
  return VUX_OK;
}
VuxResult cb_set_sprite(VuxSpriteCallback* self, uint32_t member) {
  cb_data(self)->member = member;
  return VUX_OK;
}
const VuxSpriteCallbackOps kCallbackOps = {HOST_COMMON_OPS(VuxSpriteCallback), cb_changed, cb_flags, cb_forward,
                                           cb_set_asset, cb_set_sprite};

VuxResult pa_new(VuxSpritePieceAccess*, VuxPieceAccess** out) {
  if (!out) return VUX_E_NOT_FOUND;
  // Starts as null, and out is written whatever the creation returns, so the caller does not read
  // an unset pointer after a failure.
  void* p = nullptr;
  const VuxResult r = plugin_create_instance(plux::vux_host_session(), VUX_CLSID_PIECE_ACCESS, VUX_IID_PIECE_ACCESS, &p);
  *out = static_cast<VuxPieceAccess*>(p);
  return r;
}
VuxResult pa_post(VuxSpritePieceAccess* self, int32_t name, int32_t count, const VuxValue* args, bool reply,
                  intptr_t reference) {
  CallbackData* d = cb_data(self);
  if (!d->asset) return VUX_E_BAD_STATE;
  // If the asset has no owning icon the title stays empty, and the sender's text is just the word
  // with its blank.
  const int32_t icon = plux::asset_index_owner_of(d->asset);
  char title[256] = {};
  if (icon) icon_title_text(icon, title, sizeof title);
  const std::string from = std::string("Icon ") + title;
  // The asset is the sender: its event-sender interface names its events' arguments and takes the
  // piece's replies.
  return plux::sender_post_event(name, reinterpret_cast<VuxUnknown*>(d->asset), count, args, reply, reference, icon,
                                 from.c_str());
}
VuxResult pa_post_plain(VuxSpritePieceAccess* self, int32_t name, int32_t count, const VuxValue* args) {
  return pa_post(self, name, count, args, false, 0);
}
VuxResult pa_post_reply(VuxSpritePieceAccess* self, int32_t name, int32_t count, const VuxValue* args, intptr_t ref) {
  return pa_post(self, name, count, args, true, ref);
}
const VuxSpritePieceAccessOps kPieceAccessOps = {HOST_COMMON_OPS(VuxSpritePieceAccess), pa_new, pa_post_plain,
                                                 pa_post_reply};

const void* callback_ops() { return &kCallbackOps; }
const void* piece_access_ops() { return &kPieceAccessOps; }
// The class record below gives the length of this table as a plain 2; an interface added here is
// not found until that count is raised too.
const plux::HostInterface kCallbackInterfaces[] = {{VUX_IID_SPRITE_CALLBACK, callback_ops},
                                                   {VUX_IID_SPRITE_PIECE_ACCESS, piece_access_ops}};
const plux::HostClass kCallbackClass = {"VuxSpriteCallbackClass", VUX_CLSID_SPRITE_CALLBACK, sizeof(CallbackData),
                                        nullptr, nullptr, kCallbackInterfaces, 2};

// Holds the display object that the next reported areas belong to; draw_service rewrites it
// through SetMember ahead of each Move.
struct DrawData {
  uint32_t member;
};
// A rectangle of the sprite (top, left, bottom, right; 16-bit values) into an update list of its
// display object, clipped to the screen.
VuxResult invalidate(void* self, const VuxRect* area, bool first) {
  if (!area) return VUX_E_NOT_FOUND;
  const uint32_t member = plux::host_class_data<DrawData>(plux::host_object_of(self)->owner)->member;
  // Only the low 16 bits count, taken as signed: a left edge of 0xFFFF becomes -1, just off the
  // screen, rather than 65535.
  RECT r{int16_t(area->left & 0xFFFF), int16_t(area->top & 0xFFFF), int16_t(area->right & 0xFFFF),
         int16_t(area->bottom & 0xFFFF)};
  RECT c;
  // Set before the clipping, so that a report wholly off the screen still keeps sprite_changed
  // from repainting the whole sprite. Such a report, or one whose object is gone, is answered with
  // VUX_OK.
  g_sprite_changed_flag = true;
  if (!screen_clip_rect(r, &c)) return VUX_OK;
  DisplayMemberList* l = dmlist_global();
  if (!l->h || !dmlist_lock(l)) return VUX_OK;
  if (uint8_t* m = dmlist_find(l, member)) {
    if (first) dispobj_invalidate_rect_first(m, c);
    else dispobj_invalidate_rect(m, c);
  }
  dmlist_unlock(l);
  return VUX_OK;
}
VuxResult inv(VuxSpriteInvalidate* self, const VuxRect* area) { return invalidate(self, area, false); }
VuxResult inv_first(VuxSpriteInvalidate* self, const VuxRect* area) { return invalidate(self, area, true); }
const VuxSpriteInvalidateOps kInvalidateOps = {HOST_COMMON_OPS(VuxSpriteInvalidate), inv, inv_first};
// SetMember must stay directly behind the common slots, because draw_service calls it by its index
// and not by this type.
struct SetupOps {
  VUX_UNKNOWN_SLOTS(VuxUnknown);
  VuxResult (*SetMember)(VuxUnknown* self, uint32_t member);
};
VuxResult set_member(VuxUnknown* self, uint32_t member) {
  plux::host_class_data<DrawData>(plux::host_object_of(self)->owner)->member = member;
  return VUX_OK;
}
const SetupOps kSetupOps = {HOST_COMMON_OPS(VuxUnknown), set_member};
const void* invalidate_ops() { return &kInvalidateOps; }
const void* setup_ops() { return &kSetupOps; }
const plux::HostInterface kDrawInterfaces[] = {{VUX_IID_SPRITE_INVALIDATE, invalidate_ops},
                                               {VUX_IID_SPRITE_INVALIDATE_SETUP, setup_ops}};
const plux::HostClass kDrawClass = {"VuxSpriteDrawClass", VUX_CLSID_SPRITE_DRAW, sizeof(DrawData), nullptr, nullptr,
                                    kDrawInterfaces, 2};

// ---- the executor and the state module --------------------------------------------------------------------
int32_t sprite_exec(const FlowMessage& m) {
  if (m.code != kMsgEnter) return 0;
  // With bit 0 of the flags set the icon keeps the sequence number it has; without the bit, or
  // when it has none yet, it takes the next one. The number is recorded for the icon before the
  // sprite runs with it.
  int s = (m.flags & 1) ? seq_of_icon(m.icon) : 0;
  if (!s) s = seq_next();
  seq_set_bits(m.icon, s);
  (void)sprite_icon_run(m.icon, uint16_t(s));
  return 0;
}

// Numbers of the two record blocks in the saved piece, 0 meaning none. They are kept from one save
// to the next, so a later save writes over the same blocks.
struct ModuleBlocks {
  uint16_t index = 0, data = 0;
} g_blocks;

// Empties both blocks by writing no data, then forgets their numbers, so the next save takes new
// blocks.
void delete_blocks() {
  if (g_blocks.index) (void)rec_block_write(g_blocks.index, MemHandle{}, 0);
  if (g_blocks.data) (void)rec_block_write(g_blocks.data, MemHandle{}, 0);
  g_blocks = ModuleBlocks{};
}

// The asset instances' states: an index of {u16 icon number, i32 offset} (one per asset and a
// closing one with the end offset) and the states one after another.
int32_t save_assets() {
  // Two assets with 10 and 6 bytes of state give index entries with offsets 0 and 10 and a closing
  // one with 16. The length of a state is the next offset minus its own, which is why the closing
  // entry is needed.
  std::vector<uint8_t> index, data;
  for (int32_t i = 0; i < plux::asset_index_count(); ++i) {
    AssetIconObject* o = plux::asset_index_entry_at(i);
    MemHandle h{};
    uint32_t n = 0;
    // The first asset that cannot be saved ends the work before a block is written; its code goes
    // to sprite_module, which then deletes the blocks.
    if (const VuxResult r = plux::vux_instance_save(reinterpret_cast<VuxUnknown*>(o->asset), &h, &n)) {
      return plux::vux_error_to_code(r);
    }
    uint8_t e[6];
    // Only the icon's number within its piece is stored. restore_assets adds the slot the piece
    // has when it is loaded, which may be another one.
    le::put16(e, uint16_t(node_number(NodeId(o->owner_icon()))));
    le::put32(e + 2, uint32_t(data.size()));
    index.insert(index.end(), e, e + 6);
    // An asset without state adds nothing to the data, so its offset equals the next one and
    // restore_assets passes over it.
    if (h) {
      const uint8_t* p = mem_addr_as<uint8_t>(h);
      data.insert(data.end(), p, p + n);
      mem_free_handle(h);
    }
  }
  uint8_t end[6] = {};
  le::put32(end + 2, uint32_t(data.size()));
  index.insert(index.end(), end, end + 6);
  if (!g_blocks.index) g_blocks.index = rec_block_new();
  if (!g_blocks.data) g_blocks.data = rec_block_new();
  int32_t r = rec_block_write_bytes(g_blocks.index, index.data(), uint32_t(index.size()));
  if (!r) r = rec_block_write_bytes(g_blocks.data, data.data(), uint32_t(data.size()));
  return r;
}

// A block number of 0 and a block that cannot be read both give an empty vector, from which
// restore_assets restores nothing.
std::vector<uint8_t> read_block(uint16_t number) {
  std::vector<uint8_t> out;
  if (!number) return out;
  MemHandle h = rec_block_read(number);
  if (!h) return out;
  const uint8_t* p = mem_addr_as<uint8_t>(h);
  out.assign(p, p + mem_handle_size(h));
  mem_free_handle(h);
  return out;
}

// Each slice that lies within the data block restores its icon's asset; failures of one asset
// leave the others alone.
void restore_assets() {
  const std::vector<uint8_t> index = read_block(g_blocks.index), data = read_block(g_blocks.data);
  const int slot = vars_current_piece_slot();
  // Each round reads an entry and the offset of the one after it, 12 bytes in all, so the closing
  // entry serves only as an end. An index of 18 bytes gives two rounds, an empty one none.
  for (size_t k = 0; k + 12 <= index.size(); k += 6) {
    const uint16_t number = le::u16(&index[k]);
    const uint32_t from = le::u32(&index[k + 2]), to = le::u32(&index[k + 8]);
    // Slot 2 and number 5 give 0x20005: the slot in the high half, the icon's number in the low.
    const int32_t icon = int32_t(uint32_t(slot) << 16 | number);
    // Offsets come from the saved file, so empty or backward slices and those past the data are
    // skipped, as are numbers that now belong to no icon or to one of another type.
    if (!number || to <= from || to > data.size() || !node_is_valid(NodeId(icon)) ||
        node_type(NodeId(icon)) != kSpriteIconKind)
      continue;
    AssetIconObject* o = nullptr;
    if (plux::asset_index_get(icon, 0, &o) != VUX_OK || !o) continue;
    MemHandle h = mem_handle_from_bytes(&data[from], to - from);
    if (h) (void)plux::vux_instance_restore(reinterpret_cast<VuxUnknown*>(o->asset), h, to - from);
  }
}

// Answers the engine's module requests. The four resume bytes hold the index block's number and
// then the data block's, and the same layout is used by fresh start, save and restore.
int sprite_module(ModuleRequest* req) {
  switch (req->code) {
    case kModFresh:
      g_blocks = ModuleBlocks{};
      engine_services().motion_read_tempo();
      req->tag = kSpriteModuleTag;
      if (req->resume) std::memset(req->resume, 0, 4);
      return 0;
    case kModRestore:
      engine_services().motion_read_tempo();
      if (req->tag != kSpriteModuleTag || !req->resume) return kErrFormatOld;
      g_blocks.index = le::u16(req->resume);
      g_blocks.data = le::u16(req->resume + 2);
      restore_assets();
      return 0;
    case kModSave: {
      const int32_t r = save_assets();
      // After a failed save the blocks are dropped before the resume bytes are written, so these
      // hold 0 and 0, and a later restore finds no states instead of half-written ones.
      if (r) delete_blocks();
      if (req->resume) {
        le::put16(req->resume, g_blocks.index);
        le::put16(req->resume + 2, g_blocks.data);
      }
      req->tag = kSpriteModuleTag;
      return r;
    }
    case kModPurge:
      delete_blocks();
      return 0;
    default:
      return 0;
  }
}
}  // namespace

void sprite_callback_serve() { plux::builtin_serve_class(&kCallbackClass); }

// Ties the sprite code to the engine: both plug-in classes, the handler for saved objects, the
// executor and the state module. It has to run before a sprite icon is entered or a saved sprite
// is restored.
void sprite_register() {
  plux::builtin_serve_class(&kCallbackClass);
  plux::builtin_serve_class(&kDrawClass);
  // Saved display objects name their handler by this class number, so it must stay the same for
  // them to find sprite_handler again.
  dispobj_register_saved_class(kSpriteSavedClass, sprite_handler);
  flow_register_executor(kSpriteIconKind, sprite_exec);
  if (ModuleSlot* s = module_slot(kSpriteModuleSlot)) s->handler = sprite_module;
}
