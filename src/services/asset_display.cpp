// The asset display binding (see asset_display.h).
#include "services/asset_display.h"

#include "plugins/host.h"

VuxResult asset_attach_instance(plux::AssetMediaObject* object, VuxAsset* iface) {
  return plux::asset_attach(object, iface, 0);
}

VuxResult asset_bind_display(DisplayMemberList* list, uint8_t* record, AssetDisplayBinding* b) {
  if (!record || !b || !b->object || !b->object->asset) return VUX_E_NOT_FOUND;
  VuxAsset* iface = b->object->asset;
  // 1. A callback link of the asset for this record.
  VuxSprite* link = nullptr;
  if (VuxResult r = plux::asset_attach_callback(b->object, &link)) return r;
  // 2. The sprite callback through which the asset reports its changes.
  void* out = nullptr;
  VuxResult r = plugin_create_instance(plux::vux_host_session(), VUX_CLSID_SPRITE_CALLBACK, VUX_IID_SPRITE_CALLBACK, &out);
  if (r == VUX_OK && !out) r = VUX_E_NO_INTERFACE;
  auto* cb = static_cast<VuxSpriteCallback*>(out);
  if (r == VUX_OK) {
    (void)cb->ops->SetAsset(cb, iface);
    r = iface->ops->SetSpriteCallback(iface, cb);
  }
  if (r != VUX_OK) {
    if (cb) VUX_RELEASE(cb);
    (void)plux::asset_detach_callback(b->object, link);
    VUX_RELEASE(link);
    return r;
  }
  // 3. The record keeps the asset, its interface and its capability bits.
  b->iface = iface;
  b->link = link;
  int32_t caps = 0;
  if (iface->ops->Caps && iface->ops->Caps(iface, &caps) == VUX_OK) b->caps = caps;
  // 4. Shown, in the front layer class when either hint asks for it, else the middle one.
  const bool front = b->layer_hints[0] == 2 || b->layer_hints[1] == 2;
  dm_set_flags(record, uint16_t((dm_flags(record) & ~kDmLayerMask) | kDmShown | (front ? kDmFront : kDmMiddle)));
  if (!list) {
    if (b->callback) VUX_RELEASE(b->callback);
    b->callback = cb;  // told the member id once the record's owner has appended it
    return VUX_OK;
  }
  // 5. Invalidated and appended.
  (void)dispobj_send(record, DMSG_INVALIDATE, nullptr);
  const uint32_t id = dmlist_append(list, record);
  if (id < 1) {
    // 6. Not in the list: the binding gives back what it took.
    (void)iface->ops->SetSpriteCallback(iface, nullptr);
    VUX_RELEASE(cb);
    (void)plux::asset_detach_callback(b->object, link);
    VUX_RELEASE(link);
    b->iface = nullptr;
    b->link = nullptr;
    return VUX_E_NO_MEMORY;
  }
  dm_set_id(record, id);
  b->callback = cb;
  asset_bind_member(b, id);
  return VUX_OK;
}

void asset_bind_member(AssetDisplayBinding* b, uint32_t member) {
  if (!b || !b->callback) return;
  VuxSpriteCallback* cb = b->callback;
  b->callback = nullptr;
  if (member < 1) {
    VUX_RELEASE(cb);
    return;
  }
  b->member = member;
  (void)cb->ops->SetSprite(cb, member);
  VUX_RELEASE(cb);  // the asset keeps its own reference
  if ((b->caps & kAssetCapsCreatedEvent) && b->iface) (void)plux::asset_send_event(b->iface, VUX_EVT_CREATED, nullptr);
}

void asset_unbind_display(AssetDisplayBinding* b) {
  if (!b) return;
  if (b->callback) VUX_RELEASE(b->callback);
  b->callback = nullptr;
  if (b->link) {
    if (b->object) (void)plux::asset_detach_callback(b->object, b->link);
    VUX_RELEASE(b->link);
  }
  b->link = nullptr;
  b->iface = nullptr;
}
