// Asset plug-ins: the asset types listed at start-up, the asset media object that wraps one
// asset instance, the asset objects of sprite icons in the asset index with their list of idle
// loaded assets, and the host's asset callback class.
//
// Owns: the asset-type list (sorted by symbol, first registration of a symbol wins), the asset
// index (sorted by icon id), the least-recently-used list of purgeable assets and its byte total.
// Promises: an asset object holds one reference on its asset interface and one on each callback
// link; every failure of a plug-in comes back as its Vux result code; a sprite icon's first saved
// data is kept in its node property 76 (at most 65498 bytes), its second in its data record
// (record type 59), and property 0x2070780 says that the asset was created and saved.
#pragma once

#include <q5w/plux.h>

#include <cstdint>

#include "foundation/memhandle.h"

struct ExprValue;

namespace plux {

// ---- asset types ---------------------------------------------------------------------------------
struct AssetTypeRecord {
  int32_t symbol = 0;
  VuxDictionary* registration = nullptr;  // one reference
  VuxDictionary* file = nullptr;          // the registering plug-in's file (for its name), one reference
  int32_t actor_type = 0;
  bool local = true;  // from the plug-in folder beside the program
};
VuxResult asset_types_init();
void asset_types_scan();
void asset_types_term();
const AssetTypeRecord* asset_type_find(int32_t symbol);
bool asset_type_is_actor(int32_t symbol);
// Position from 0; null past the end.
const AssetTypeRecord* asset_type_at(int32_t position);

// ---- the asset media object ------------------------------------------------------------------------
struct AssetLink {
  AssetLink* next = nullptr;
  VuxSprite* iface = nullptr;  // one reference
};

enum : uint32_t { kAssetSecondDirty = 1, kAssetFirstDirty = 2 };

class AssetMediaObject {
 public:
  AssetMediaObject() = default;
  AssetMediaObject(const AssetMediaObject&) = delete;
  AssetMediaObject& operator=(const AssetMediaObject&) = delete;
  // Unprepares a prepared object, closes an opened one, releases the links and the asset, and
  // frees the object.
  virtual void destroy();
  virtual int32_t owner_icon() const { return 0; }
  virtual void access_hook() {}
  virtual void state_changed_hook() {}
  virtual void acquire_hook() {}
  virtual void release_hook() {}
  virtual void size_changed_hook() {}
  virtual VuxResult open_data() { return VUX_OK; }
  virtual VuxResult save_first_data() { return VUX_OK; }
  virtual VuxResult prepare_data() { return VUX_OK; }
  virtual VuxResult save_second_data() { return VUX_OK; }
  VuxResult setup_callbacks();

  VuxAsset* asset = nullptr;
  uint32_t caps = 0;
  uint32_t state = 0;
  bool opened = false;
  bool prepared = false;
  int32_t bounds[4] = {};  // top, left, bottom, right
  bool bounds_valid = false;
  AssetLink* links = nullptr;

 protected:
  virtual ~AssetMediaObject() = default;
  void destroy_base();
};

// The asset media object of a media holder's display (an imported picture or sound).
class MediaAssetObject final : public AssetMediaObject {
 public:
  MediaAssetObject() = default;

 private:
  ~MediaAssetObject() override = default;
};

// Creates the asset instance of a registration (the asset interface) and attaches it.
VuxResult asset_attach_registration(AssetMediaObject* o, VuxDictionary* registration);
VuxResult asset_attach(AssetMediaObject* o, VuxAsset* iface, uint32_t caps);
VuxResult asset_get_property(AssetMediaObject* o, int32_t symbol, ExprValue* out);
VuxResult asset_set_property(AssetMediaObject* o, int32_t symbol, const ExprValue* value);
// values[0..n-1] go to the asset as its arguments 1..n (argument 0 is left void).
VuxResult asset_call_handler(AssetMediaObject* o, int32_t symbol, int32_t n, const ExprValue* values, ExprValue* out);
// top, left, bottom, right, asked of the asset once and kept until it loads fresh.
VuxResult asset_get_bounds(AssetMediaObject* o, int32_t out[4]);
VuxResult asset_load_fresh(AssetMediaObject* o, int32_t fresh);
void asset_mark_dirty(AssetMediaObject* o, uint32_t bits);
VuxResult asset_open(AssetMediaObject* o);
VuxResult asset_object_prepare(AssetMediaObject* o);
void asset_unprepare(AssetMediaObject* o);
VuxResult asset_reprepare(AssetMediaObject* o);
void asset_close(AssetMediaObject* o);
// A new link (the asset's sprite interface, one reference for the caller besides the link's).
VuxResult asset_attach_callback(AssetMediaObject* o, VuxSprite** out);
// 1 when no link holds the interface (nothing changes), else 0 once it is unlinked and released.
int asset_detach_callback(AssetMediaObject* o, VuxSprite* iface);
void asset_call_links(AssetMediaObject* o, int32_t a, intptr_t b);
int asset_link_count(const AssetMediaObject* o);
// The modifier keys held now (VUX_MOD_SHIFT, VUX_MOD_CTRL, VUX_MOD_ALT).
int32_t asset_modifiers_held();
// An event record of a code with the pointer in presentation coordinates (the window's, offset by
// the screen origin), the time and the modifier keys held.
VuxAssetEventRecord asset_event_record(int32_t code);
// The event record with the code, the current state pair and the pointer, to a link or an asset.
VuxResult asset_send_event(VuxSprite* iface, int32_t code, int32_t* out);
VuxResult asset_send_event(VuxAsset* iface, int32_t code, int32_t* out);
// The state pair: {1 while the engine runs (not suspended) and a presentation window exists; 1}.
void asset_state_pair(VuxAssetState out);


// ---- sprite icons' asset objects ------------------------------------------------------------------
class AssetIconObject final : public AssetMediaObject {
 public:
  explicit AssetIconObject(int32_t icon) : icon_(icon) {}
  void destroy() override;
  int32_t owner_icon() const override { return icon_; }
  void access_hook() override;
  void state_changed_hook() override;
  void acquire_hook() override;
  void release_hook() override;
  void size_changed_hook() override;
  VuxResult open_data() override;
  VuxResult save_first_data() override;
  VuxResult prepare_data() override;
  VuxResult save_second_data() override;

  bool in_lru = false;
  AssetIconObject* lru_next = nullptr;  // toward the tail (older)
  AssetIconObject* lru_prev = nullptr;  // toward the head (newer)
  int32_t use_count = 0;
  uint32_t last_use = 0;
  uint32_t mem_size = 0;
  void leave_lru();

 private:
  ~AssetIconObject() override = default;
  void touch();
  int32_t icon_;
};

inline constexpr uint32_t kFirstDataMax = 65498;
inline constexpr uint16_t kAssetTypeProp = 74, kAssetDataProp = 76;
inline constexpr uint32_t kAssetSavedProp = 0x2070780, kIconDataRecordProp = 0x4040002;
inline constexpr int16_t kAssetRecordType = 59;

// The asset type an icon's node property 74 names (its symbol), 0 when it names none.
int32_t asset_icon_type(int32_t icon);

VuxResult asset_index_init();
void asset_index_term();
// The icon's asset object, created on first need (the new flag: a new icon's fresh load).
VuxResult asset_index_get(int32_t icon, int32_t fresh, AssetIconObject** out);
AssetIconObject* asset_index_find(int32_t icon);
void asset_index_remove(int32_t icon);
int32_t asset_index_count();
AssetIconObject* asset_index_entry_at(int32_t position);
int32_t asset_index_owner_of(const void* iface);
void asset_index_clear();
// Destroys every object that no display links to; the number destroyed.
int32_t asset_index_drop_unused();
uint32_t asset_index_loaded_size();
uint32_t asset_cache_total();
int64_t asset_cache_oldest_time();
uint32_t asset_cache_purge(uint32_t n);

// The watch action of asset properties (icon properties 1600 to 1699 an asset watches): the asset
// hears the new value (code 0x10001, {property number, value}).
inline constexpr int kAssetWatchAction = 9;
void asset_watch_action(int32_t icon, int property, ExprValue* value, int32_t arg);

// ---- the asset callback class ------------------------------------------------------------------------
uint32_t asset_callback_data_size();
const void* asset_callback_ops();
const void* asset_callback2_ops();
const void* asset_callback_setup_ops();
const void* asset_properties_ops();

}  // namespace plux
