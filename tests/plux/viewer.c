/* Media from outside: two asset types registered under the one symbol "TestTiles" (display names
 * "first" and "second"); a reader of "tiles" files (Format "kTestFormat_Tiles", FileExts "tiles;tls"):
 * the bytes "TILE", then width, height (one byte each) and a colour (red, green, blue), a block of
 * that colour; an optional tenth byte is a step added to the blue of the colour after each draw,
 * an optional eleventh the asset's capability bits (with 0x20 the event 14 a display sends once
 * the asset is on the screen adds 0x40 to the red of the colour)
 * (so that every paint shows anew), and such a stepping tile is hit only in its left half; a
 * twelfth byte 'C' makes the tile show the draw record's foreground colour in its top half and
 * its background colour in its bottom half, the blue of both plus the record's ink code. Built with TEST_OUTSIDE_VIEWER it is also a viewer service answering the viewer's two
 * ids with a higher class version than the player's own: every media it is asked to open becomes a
 * 4 by 2 block whose pixels are 0xFF000000 plus the number of bytes of the reader's stream, and the
 * log named by Q5W_PLUX_TEST_LOG gets "viewer: open FORMAT". */
#include "kit.h"

#define TEST_CLSID_TILES VUX_GUID_INIT(0x7E57B000, 0x0001, 0x0001, 1, 2, 3, 4, 5, 6, 7, 8)
#define TEST_CLSID_TILES2 VUX_GUID_INIT(0x7E57B001, 0x0001, 0x0001, 1, 2, 3, 4, 5, 6, 7, 8)

static const VuxClassInfo kRecords[] = {
    {TEST_CLSID_TILES, 1, VUX_IID_CLASS_FACTORY, 1},
    {TEST_CLSID_TILES, 1, VUX_IID_REGISTER, 1},
    {TEST_CLSID_TILES, 1, VUX_IID_ASSET, 1},
    {TEST_CLSID_TILES, 1, VUX_IID_PERSIST, 1},
#ifdef TEST_OUTSIDE_VIEWER
    {VUX_CLSID_VIEWER, 2, VUX_IID_CLASS_FACTORY, 1},
    {VUX_CLSID_VIEWER, 2, VUX_IID_VIEWER, 1},
#endif
};

typedef struct TileData {
  int32_t width, height;
  uint32_t pixel; /* 0xAARRGGBB */
  uint8_t step;
  uint8_t caps;
  uint8_t colours;
} TileData;

static TileData* data_of(void* iface) {
  return (TileData*)VUX_INSTANCE_DATA((VuxClassInstance*)((KitObject*)iface)->owner);
}

/* ---- the asset: a block of one colour ------------------------------------------------------------------- */
static VuxResult a_set_callback(VuxAsset* self, VuxUnknown* callback) {
  (void)self;
  (void)callback;
  return VUX_OK;
}
static VuxResult a_get(VuxAsset* self, int32_t symbol, VuxValue* out) {
  (void)self;
  (void)symbol;
  (void)out;
  return VUX_E_NOT_FOUND;
}
static VuxResult a_set(VuxAsset* self, int32_t symbol, const VuxValue* value) {
  (void)self;
  (void)symbol;
  (void)value;
  return VUX_E_NOT_FOUND;
}
static VuxResult a_sprite_callback(VuxAsset* self, VuxSpriteCallback* callback) {
  (void)self;
  (void)callback;
  return VUX_OK;
}
static VuxResult a_notify(VuxAsset* self, int32_t code, intptr_t argument) {
  (void)self;
  (void)code;
  (void)argument;
  return VUX_OK;
}
static VuxResult a_caps(VuxAsset* self, int32_t* out) {
  *out = data_of(self)->caps;
  return VUX_OK;
}
static VuxResult a_call(VuxAsset* self, int32_t symbol, int32_t n, VuxValue* args, VuxValue* result) {
  (void)self;
  (void)symbol;
  (void)n;
  (void)args;
  (void)result;
  return VUX_E_UNSUPPORTED;
}
static VuxResult a_bounds(VuxAsset* self, int32_t out[4]) {
  TileData* d = data_of(self);
  out[0] = 0;
  out[1] = 0;
  out[2] = d->height;
  out[3] = d->width;
  return VUX_OK;
}
static VuxResult a_load(VuxAsset* self, int32_t fresh) {
  (void)self;
  (void)fresh;
  return VUX_OK;
}
static VuxResult a_plain(VuxAsset* self) {
  (void)self;
  return VUX_OK;
}
/* A display's callback link: a sprite interface that takes nothing of its own. */
static VuxResult l_info(VuxSprite* self, uint8_t flags[16]) {
  (void)self;
  memset(flags, 0, 16);
  return VUX_OK;
}
static VuxResult l_set_callback(VuxSprite* self, VuxSpriteCallback* cb) {
  (void)self;
  (void)cb;
  return VUX_E_UNSUPPORTED;
}
static VuxResult l_draw(VuxSprite* self, const VuxAssetDrawRecord* r, const VuxAssetState s, VuxGraphicsContext* gc) {
  (void)self;
  (void)r;
  (void)s;
  (void)gc;
  return VUX_E_UNSUPPORTED;
}
static VuxResult l_hit(VuxSprite* self, const VuxAssetDrawRecord* r, int32_t x, int32_t y, int32_t* hit) {
  (void)self;
  (void)r;
  (void)x;
  (void)y;
  *hit = 0;
  return VUX_E_UNSUPPORTED;
}
static VuxResult l_event(VuxSprite* self, const VuxAssetEventRecord* e, const VuxAssetState s, int32_t* handled) {
  (void)self;
  (void)e;
  (void)s;
  *handled = 0;
  return VUX_OK;
}
static VuxResult l_move(VuxSprite* self, const VuxAssetDrawRecord* r, VuxSpriteInvalidate* c) {
  (void)self;
  (void)r;
  (void)c;
  return VUX_OK;
}
static VuxResult l_forward(VuxSprite* self, int32_t a, intptr_t b) {
  (void)self;
  (void)a;
  (void)b;
  return VUX_OK;
}
static const VuxSpriteOps kLink = {kit_query, kit_addref, kit_release, l_info,  l_set_callback, l_draw, l_hit,
                                   l_event,   l_move,     l_forward,   NULL,    NULL,           NULL};
static VuxResult a_new_link(VuxAsset* self, VuxSprite** out) {
  return kit_object((VuxUnknown*)((KitObject*)self)->owner, &kLink, 0, (void**)out);
}
static VuxResult a_memory(VuxAsset* self, int32_t* out) {
  TileData* d = data_of(self);
  *out = d->width * d->height * 4;
  return VUX_OK;
}
/* Into a 32-bit DIB context only: the block's colour over the destination. */
static VuxResult a_draw(VuxAsset* self, const VuxAssetDrawRecord* r, const VuxAssetState state, VuxGraphicsContext* gc) {
  TileData* d = data_of(self);
  VuxContextDescription desc;
  const int32_t* info;
  int32_t w, h, x, y;
  (void)state;
  if (gc->ops->Description(gc, &desc) != VUX_OK || desc.kind != 2 || !desc.object || !desc.bits) return VUX_E_UNSUPPORTED;
  info = (const int32_t*)desc.object; /* biSize, biWidth, biHeight */
  w = info[1];
  h = info[2] < 0 ? -info[2] : info[2];
  for (y = r->dest.top; y < r->dest.bottom && y < h; ++y)
    for (x = r->dest.left; x < r->dest.right && x < w; ++x) {
      uint32_t px = d->pixel;
      if (d->colours) {
        const uint8_t* c = y < r->dest.top + (r->dest.bottom - r->dest.top) / 2 ? r->fore : r->back;
        px = 0xFF000000u | (uint32_t)c[0] << 16 | (uint32_t)c[1] << 8 | (uint8_t)(c[2] + r->ink);
      }
      if (x >= 0 && y >= 0) ((uint32_t*)desc.bits)[y * w + x] = px;
    }
  d->pixel = (d->pixel & 0xFFFFFF00u) | (uint8_t)(d->pixel + d->step);
  return VUX_OK;
}
static VuxResult a_hit(VuxAsset* self, const VuxAssetDrawRecord* r, int32_t x, int32_t y, int32_t* hit) {
  const int32_t right = data_of(self)->step ? r->dest.left + (r->dest.right - r->dest.left) / 2 : r->dest.right;
  *hit = x >= r->dest.left && x < right && y >= r->dest.top && y < r->dest.bottom;
  return VUX_OK;
}
static VuxResult a_event(VuxAsset* self, const VuxAssetEventRecord* e, const VuxAssetState state, int32_t* out) {
  (void)state;
  if (e && e->code == 14) data_of(self)->pixel += 0x400000u;
  if (out) *out = 0;
  return VUX_OK;
}
static const VuxAssetOps kAsset = {kit_query, kit_addref, kit_release, a_set_callback, a_get, a_set,
                                   a_sprite_callback, a_notify, a_caps, a_call, a_bounds, a_load, a_plain,
                                   a_plain, a_new_link, a_memory, a_draw, a_hit, a_event};

/* ---- its data: read from the media's stream ---------------------------------------------------------------- */
static VuxResult p_size(VuxPersist* self, int32_t* out) {
  (void)self;
  *out = 0;
  return VUX_OK;
}
static VuxResult p_save(VuxPersist* self, VuxStream* s) {
  (void)self;
  (void)s;
  return VUX_OK;
}
static VuxResult p_load(VuxPersist* self, VuxStream* s) {
  TileData* d = data_of(self);
  uint8_t b[12] = {0};
  uint32_t got = 0;
  s->ops->Read(s, b, 9, &got);
  if (got < 9 || memcmp(b, "TILE", 4) != 0 || !b[4] || !b[5]) {
    kit_log("tiles: %s", "refused");
    return VUX_E_BAD_STATE;
  }
  d->width = b[4];
  d->height = b[5];
  d->pixel = 0xFF000000u | (uint32_t)b[6] << 16 | (uint32_t)b[7] << 8 | b[8];
  got = 0;
  d->step = s->ops->Read(s, b + 9, 1, &got) == VUX_OK && got == 1 ? b[9] : 0;
  got = 0;
  d->caps = s->ops->Read(s, b + 10, 1, &got) == VUX_OK && got == 1 ? b[10] : 0;
  got = 0;
  d->colours = s->ops->Read(s, b + 11, 1, &got) == VUX_OK && got == 1 && b[11] == 'C';
  kit_log("tiles: %s", "loaded");
  return VUX_OK;
}
static const VuxPersistOps kPersist = {kit_query, kit_addref, kit_release, p_size, p_save, p_load};

#ifdef TEST_OUTSIDE_VIEWER
/* ---- the viewer ------------------------------------------------------------------------------------------ */
static VuxResult v_plain(VuxViewer* self) {
  (void)self;
  kit_log("viewer: %s", "start or stop");
  return VUX_OK;
}
static VuxResult v_unused(VuxViewer* self) {
  (void)self;
  return VUX_E_UNSUPPORTED;
}
static VuxResult v_enumerate(VuxViewer* self, void* none, const VuxGuid* kind, int32_t one, char*** out) {
  static const char name[] = "kTestFormat_Outside";
  char** list = (char**)calloc(1, 2 * sizeof(char*) + sizeof name);
  (void)self;
  (void)none;
  (void)kind;
  (void)one;
  if (!list) return VUX_E_NO_MEMORY;
  list[0] = (char*)(list + 2);
  memcpy(list[0], name, sizeof name);
  *out = list;
  return VUX_OK;
}
static VuxResult v_exts(VuxViewer* self, const char* format, char* out, uint32_t size) {
  (void)self;
  (void)format;
  snprintf(out, size, "out");
  return VUX_OK;
}
static VuxResult v_format(VuxViewer* self, const char* file, char* out, uint32_t size) {
  (void)self;
  (void)file;
  snprintf(out, size, "kTestFormat_Outside");
  return VUX_OK;
}
static VuxResult v_reader(VuxViewer* self, const char* file, VuxMediaReader** out) {
  (void)self;
  (void)file;
  *out = NULL;
  return VUX_E_NOT_FOUND;
}
/* Every media becomes a 4 by 2 block that tells the stream's size. */
static VuxResult v_open(VuxViewer* self, VuxMediaReader* reader, VuxAsset** out, char* type, uint32_t size) {
  KitObject* viewer = (KitObject*)self;
  VuxClassInstance* host = (VuxClassInstance*)viewer->owner;
  const VuxGuid tiles = TEST_CLSID_TILES, asset_iid = VUX_IID_ASSET;
  char format[256];
  VuxStream* s = NULL;
  uint32_t bytes = 0;
  VuxUnknown* inst = NULL;
  VuxResult r;
  reader->ops->Format(reader, format, sizeof format);
  kit_log("viewer: open %s", format);
  if ((r = reader->ops->Stream(reader, &s)) != VUX_OK) return r;
  s->ops->GetSize(s, &bytes);
  VUX_RELEASE(s);
  /* A block of our own class, made through the host like any instance. */
  r = host->callback->ops->CreateInstance(host->callback, &tiles, &asset_iid, (void**)&inst);
  if (r != VUX_OK) return r;
  data_of(inst)->width = 4;
  data_of(inst)->height = 2;
  data_of(inst)->pixel = 0xFF000000u | (bytes & 0xFFFFFFu);
  *out = (VuxAsset*)inst;
  snprintf(type, size, "OutsideBlock");
  return VUX_OK;
}
static VuxResult v_renderer(VuxViewer* self, VuxTextRenderer** out) {
  (void)self;
  *out = NULL;
  return VUX_E_UNSUPPORTED;
}
static VuxResult v_player(VuxViewer* self, VuxSoundPlayer** out) {
  (void)self;
  *out = NULL;
  return VUX_E_UNSUPPORTED;
}
static const VuxViewerOps kViewer = {kit_query, kit_addref, kit_release, v_plain, v_plain, v_enumerate, v_exts,
                                     v_format, v_reader, v_unused, v_unused, v_unused, v_unused, v_unused,
                                     v_unused, v_unused, v_unused, v_open, v_unused, v_renderer, v_player};
#endif

/* ---- registration and the class form ---------------------------------------------------------------------- */
static VuxResult do_register(VuxRegister* self, VuxRegistryCache* registry, VuxDictionary* plugin) {
  const VuxGuid c = TEST_CLSID_TILES, kind = VUX_KIND_MEDIA_READER;
  VuxDictionary* reg = NULL;
  VuxResult r;
  (void)self;
  r = registry->ops->AddRegistration(registry, plugin, &c, &kind, &reg);
  if (r != VUX_OK || !reg) return r;
  reg->ops->Put(reg, VUX_KIND_TEXT, "kTestFormat_Tiles", 18, "Format");
  reg->ops->Put(reg, VUX_KIND_TEXT, "tiles;tls", 10, "FileExts");
  {
    /* Two asset types under one symbol: only the first is one. */
    const VuxGuid asset = VUX_IID_ASSET, second = TEST_CLSID_TILES2;
    const int32_t actor = 1;
    VuxDictionary* a = NULL;
    if (registry->ops->AddRegistration(registry, plugin, &c, &asset, &a) == VUX_OK && a) {
      a->ops->Put(a, VUX_KIND_TEXT, "TestTiles", 10, "symbolString");
      a->ops->Put(a, VUX_KIND_TEXT, "first", 6, "displayNameString");
      a->ops->Put(a, VUX_KIND_INT, &actor, 4, "actorType");
    }
    if (registry->ops->AddRegistration(registry, plugin, &second, &asset, &a) == VUX_OK && a) {
      a->ops->Put(a, VUX_KIND_TEXT, "TestTiles", 10, "symbolString");
      a->ops->Put(a, VUX_KIND_TEXT, "second", 7, "displayNameString");
      a->ops->Put(a, VUX_KIND_INT, &actor, 4, "actorType");
    }
  }
#ifdef TEST_OUTSIDE_VIEWER
  {
    /* The viewer's own registration: the host creates the service from it. */
    const VuxGuid vc = VUX_CLSID_VIEWER, vi = VUX_IID_VIEWER;
    r = registry->ops->AddRegistration(registry, plugin, &vc, &vi, &reg);
  }
#endif
  return r;
}
static const VuxRegisterOps kRegister = {kit_query, kit_addref, kit_release, do_register};

static VuxResult init(VuxClassInstance* inst) {
  memset(VUX_INSTANCE_DATA(inst), 0, sizeof(TileData));
  return VUX_OK;
}
static void term(VuxClassInstance* inst) { (void)inst; }

KIT_NO_CLASS_OBJECTS
KIT_CLASS_FORM(sizeof(TileData), init, term)
VuxResult DllGetInterface(VuxUnknown* inst, const VuxGuid* clsid, const VuxGuid* iid, void** out) {
  const VuxGuid asset = VUX_IID_ASSET, reg = VUX_IID_REGISTER, persist = VUX_IID_PERSIST;
#ifdef TEST_OUTSIDE_VIEWER
  const VuxGuid viewer = VUX_IID_VIEWER;
  if (kit_guid_eq(iid, &viewer)) return kit_object(inst, &kViewer, 0, out);
#endif
  (void)clsid;
  if (kit_guid_eq(iid, &asset)) return kit_object(inst, &kAsset, 0, out);
  if (kit_guid_eq(iid, &reg)) return kit_object(inst, &kRegister, 0, out);
  if (kit_guid_eq(iid, &persist)) return kit_object(inst, &kPersist, 0, out);
  *out = NULL;
  return VUX_E_NO_INTERFACE;
}
VuxResult DllCanUnloadNow(void) { return VUX_OK; }
KIT_CLASS_INFO(kRecords)
