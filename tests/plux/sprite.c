/* A sprite asset type, "TestSprite": a 60 by 40 block of colour that answers the pointer and the
 * keys. Blue at first; a click on it (a release over it) counts, turns it red and green by turns
 * and sends the piece the event "Clicked" (its count); the arrow keys turn it yellow and send
 * "Key" (the key's code); the typed characters r, g and b turn it red, green and blue. It takes
 * presses while its property takesClicks is 1 (the default), so that a sprite set to 0 can be
 * dragged by the piece. It asks for step events and counts them. Its properties: clicks,
 * takesClicks, steps; its handler "reset" sets the count back to 0 and answers the count it had;
 * "slots" answers the number of value slots it was called with times 10 plus the value type of
 * the first slot (0: empty). Its count and colour are its saved state. What it hears goes to the
 * log named by Q5W_PLUX_TEST_LOG. */
#include "kit.h"

/* Keeps one SpriteData inside the class instance, which the asset, sprite and persist objects
   reach through their owner, so they see the same count and colour. Input enters at sp_event,
   which alters that state, may post an event to the piece and calls changed. changed sets a flag
   and tells the sprite callback; sp_move later turns the flag into an invalidated rectangle, and
   sp_draw paints the current colour. Property and handler calls on either the asset or the sprite
   end in the same get_property, set_property and call. init must have run before any of this, and
   term gives up the callback. */
#define TEST_CLSID_SPRITE VUX_GUID_INIT(0x7E57A000, 0x0001, 0x0001, 1, 2, 3, 4, 5, 6, 7, 8)

static const VuxClassInfo kRecords[] = {
    {TEST_CLSID_SPRITE, 1, VUX_IID_CLASS_FACTORY, 1},
    {TEST_CLSID_SPRITE, 1, VUX_IID_REGISTER, 1},
    {TEST_CLSID_SPRITE, 1, VUX_IID_ASSET, 1},
    {TEST_CLSID_SPRITE, 1, VUX_IID_SPRITE, 1},
    {TEST_CLSID_SPRITE, 1, VUX_IID_PERSIST, 1},
    {TEST_CLSID_SPRITE, 1, VUX_IID_EVENT_SENDER, 1},
};

/* These numbers index kColours and are written to the saved state, so renumbering them would
   change the colour of sprites already saved. */
enum { kBlue = 0, kRed = 1, kGreen = 2, kYellow = 3 };
/* Stored as red, green, blue; sp_draw reverses the order for its bitmap. */
static const uint8_t kColours[4][3] = {{0, 0, 255}, {255, 0, 0}, {0, 160, 0}, {255, 255, 0}};

/* The host allocates this as part of the instance, with the size given to KIT_CLASS_FORM. Two
   sprite links of one asset share it, including the single callback. */
typedef struct SpriteData {
  int32_t clicks;
  int32_t colour;
  int32_t takes_clicks;
  int32_t changed; /* a redraw to report at the next position update */
  int32_t steps;   /* step events heard (the motion task's steps) */
  /* Taken and replaced in sp_set_callback, given up in term; NULL until a callback is set, so
     users test it first. */
  VuxSpriteCallback* callback; /* one reference */
} SpriteData;

/* Works for an interface object of any kind made here, since kit_object records the instance as
   owner. The pointer must come from kit_object, because it is cast without a check. */
static SpriteData* data_of(void* iface) {
  return (SpriteData*)VUX_INSTANCE_DATA((VuxClassInstance*)((KitObject*)iface)->owner);
}
static VuxClassInstance* inst_of(void* iface) { return (VuxClassInstance*)((KitObject*)iface)->owner; }

/* Returns NULL unless the host answers VUX_OK; a pointer that is returned must be released by the
   caller. */
static void* ask(VuxClassInstance* inst, VuxGuid iid) {
  void* out = NULL;
  if (VUX_QUERY(inst->callback, &iid, &out) != VUX_OK) return NULL;
  return out;
}

/* fmt must contain exactly one integer conversion, such as %d or %X, to match the single argument. */
static void logf1(const char* fmt, int32_t a) {
  char line[128];
  snprintf(line, sizeof line, fmt, (int)a);
  kit_log("sprite: %s", line);
}

/* The symbol's text (without "#"). */
static void symbol_text(VuxClassInstance* inst, int32_t symbol, char* out, int32_t size) {
  VuxHostValues* v = (VuxHostValues*)ask(inst, (VuxGuid)VUX_IID_HOST_VALUES);
  /* Emptied first, so that without the values interface callers compare against "" and match no
     name. */
  out[0] = 0;
  if (!v) return;
  v->ops->SymbolToText(v, symbol, out, size);
  VUX_RELEASE(v);
  /* Moves strlen(out) bytes, which is the text after the "#" plus its terminator: for "#ab" that
     is 3 bytes, a, b and the zero. The ranges overlap, hence memmove. */
  if (out[0] == '#') memmove(out, out + 1, strlen(out));
}

/* Sends the piece an event with one integer argument, from the sprite's icon. */
static void post(void* iface, const char* event, int32_t n) {
  VuxClassInstance* inst = inst_of(iface);
  SpriteData* d = data_of(iface);
  VuxHostValues* v = (VuxHostValues*)ask(inst, (VuxGuid)VUX_IID_HOST_VALUES);
  VuxSpritePieceAccess* pa = NULL;
  const VuxGuid iid = VUX_IID_SPRITE_PIECE_ACCESS;
  /* The tests run left to right, so the callback is queried only once it is known to be set. If
     something is missing the event is dropped silently, and the caller is not told. */
  if (v && d->callback && VUX_QUERY(d->callback, &iid, (void**)&pa) == VUX_OK && pa) {
    int32_t sym = 0;
    VuxValue arg;
    v->ops->SymbolFromText(v, event, &sym);
    v->ops->IntegerToValue(v, n, &arg);
    pa->ops->PostEvent(pa, sym, 1, &arg);
    VUX_RELEASE(pa);
  }
  /* Released outside the block, because v may have been obtained even when the piece access was
     not. */
  if (v) VUX_RELEASE(v);
}

static void changed(void* iface) {
  SpriteData* d = data_of(iface);
  /* Set before the callback is told, so that a position update made from within Changed already
     sees it. Without a callback the flag simply waits for the next sp_move. */
  d->changed = 1;
  if (d->callback) d->callback->ops->Changed(d->callback);
}

/* ---- the sprite interface (the link a display draws through) ---------------------------------------- */
static VuxResult sp_info(VuxSprite* self, uint8_t flags[16]) {
  (void)self;
  /* The caller's 16 bytes are all cleared, as only the first is given flags. */
  memset(flags, 0, 16);
  /* sp_event relies on these: the pointer, key, created and step cases there correspond to what is
     requested here. */
  flags[0] = VUX_SPRITE_WANTS_POINTER | VUX_SPRITE_WANTS_KEYS | VUX_SPRITE_WANTS_CREATE | VUX_SPRITE_WANTS_STEP;
  return VUX_OK;
}
static VuxResult sp_set_callback(VuxSprite* self, VuxSpriteCallback* cb) {
  SpriteData* d = data_of(self);
  /* The new reference is taken before the old one is dropped, so setting the same callback again
     cannot release its last reference in between. A null cb just clears the field. */
  if (cb) VUX_ADDREF(cb);
  if (d->callback) VUX_RELEASE(d->callback);
  d->callback = cb;
  return VUX_OK;
}
static VuxResult sp_draw(VuxSprite* self, const VuxAssetDrawRecord* r, const VuxAssetState state, VuxGraphicsContext* gc) {
  VuxClassInstance* inst = inst_of(self);
  SpriteData* d = data_of(self);
  VuxHostUtils* u = (VuxHostUtils*)ask(inst, (VuxGuid)VUX_IID_HOST_UTILS);
  /* One pixel of the colour, stretched over the sprite. */
  struct {
    uint32_t size;
    int32_t width, height;
    uint16_t planes, bits;
    uint32_t compression, image_size;
    int32_t xppm, yppm;
    uint32_t used, important;
  } header = {40, 1, 1, 1, 24, 0, 4, 0, 0, 0, 0};
  /* The bitmap wants blue, green, red: kRed, stored as 255, 0, 0, becomes 0, 0, 255 and a padding
     zero. */
  uint8_t pixel[4] = {kColours[d->colour][2], kColours[d->colour][1], kColours[d->colour][0], 0};
  /* Holds the addresses of the locals header and pixel, so the source context made from it must
     not outlive this function; it is released right after drawing. */
  VuxContextDescription desc = {2, 0, (uintptr_t)&header, (uintptr_t)pixel, 0};
  VuxGraphicsContext* src = NULL;
  VuxRect one = {0, 0, 1, 1};
  (void)state;
  if (u && u->ops->CreateContext(u, &desc, (void**)&src) == VUX_OK && src) {
    /* The 1 by 1 source rectangle is scaled to the destination, whatever size the sprite has at
       the moment. */
    gc->ops->Draw(gc, &r->dest, src, &one, 0, NULL, 0);
    VUX_RELEASE(src);
  }
  if (u) VUX_RELEASE(u);
  return VUX_OK;
}
static VuxResult sp_hit(VuxSprite* self, const VuxAssetDrawRecord* r, int32_t x, int32_t y, int32_t* hit) {
  (void)self;
  *hit = x >= r->dest.left && x < r->dest.right && y >= r->dest.top && y < r->dest.bottom;
  /* The left and top edges count as inside, the right and bottom edges do not: with left 0 and
     right 60, x = 59 hits and x = 60 misses. The whole rectangle counts, whatever the colour. */
  return VUX_OK;
}
static VuxResult sp_event(VuxSprite* self, const VuxAssetEventRecord* e, const VuxAssetState state, int32_t* handled) {
  SpriteData* d = data_of(self);
  (void)state;
  *handled = 0;
  switch (e->code) {
    case VUX_EVT_MOUSE_DOWN:
      /* takes_clicks itself becomes the answer, so with 0 the press is reported as not handled and
         is left to the host. */
      logf1("mouse down, taken %d", d->takes_clicks);
      *handled = d->takes_clicks;
      break;
    case VUX_EVT_MOUSE_UP_INSIDE:
      /* Counted first, so the log and the event carry the new count. The colour follows from the
         count alone: 1 gives red, 2 green, 3 red again, even if a key changed the colour in
         between. */
      ++d->clicks;
      d->colour = d->clicks % 2 ? kRed : kGreen;
      logf1("click %d", d->clicks);
      post(self, "Clicked", d->clicks);
      changed(self);
      break;
    case VUX_EVT_MOUSE_UP_OUTSIDE: kit_log("%s", "sprite: released outside"); break;
    case VUX_EVT_KEY:
      logf1("key 0x%X", e->message);
      /* The arrow keys arrive as key-downs, marked by 0x10000 above the key code. */
      if (e->message == 0x10025 || e->message == 0x10026 || e->message == 0x10027 || e->message == 0x10028) {
        d->colour = kYellow;
        /* Masks off the key-down mark: 0x10025 is sent as 0x25, which is 37. */
        post(self, "Key", e->message & 0xFFFF);
        changed(self);
        *handled = 1;
      } else if (e->message == 'r' || e->message == 'g' || e->message == 'b') {
        /* a typed character (its key-down is not the sprite's: it comes without 0x10000) */
        d->colour = e->message == 'r' ? kRed : e->message == 'g' ? kGreen : kBlue;
        changed(self);
        *handled = 1;
      }
      break;
    case VUX_EVT_FOCUS_GAINED:
    case VUX_EVT_FOCUS_LOST:
      /* Logs 1 for focus gained and 0 for focus lost. */
      logf1("focus %d", e->code == VUX_EVT_FOCUS_GAINED);
      *handled = 1;
      break;
    /* Only counted, with no log line and no redraw, since steps come often and do not alter what
       is drawn. */
    case VUX_EVT_STEP: ++d->steps; break;
    case VUX_EVT_CREATED: kit_log("%s", "sprite: created"); break;
    case VUX_EVT_ERASED: kit_log("%s", "sprite: erased"); break;
    /* Other events keep handled at 0 and still return VUX_OK. */
    default: break;
  }
  return VUX_OK;
}
static VuxResult sp_move(VuxSprite* self, const VuxAssetDrawRecord* r, VuxSpriteInvalidate* changes) {
  SpriteData* d = data_of(self);
  /* Reports the rectangle of this draw record, which is where the sprite is now; the flag is then
     cleared so that one change is reported once. */
  if (d->changed && changes) changes->ops->Invalidate(changes, &r->dest);
  d->changed = 0;
  return VUX_OK;
}
static VuxResult sp_forward(VuxSprite* self, int32_t a, intptr_t b) {
  (void)self;
  (void)a;
  (void)b;
  /* Accepts the call and ignores its arguments. */
  return VUX_OK;
}

static VuxResult get_property(void* iface, int32_t symbol, VuxValue* out) {
  VuxClassInstance* inst = inst_of(iface);
  SpriteData* d = data_of(iface);
  VuxHostValues* v = (VuxHostValues*)ask(inst, (VuxGuid)VUX_IID_HOST_VALUES);
  char name[64];
  /* Stays the answer when no name matches or the values interface is missing. */
  VuxResult r = VUX_E_NOT_FOUND;
  /* Symbol numbers are handed out by the host, so properties are told apart by their text; strcmp
     makes the match case-sensitive. */
  symbol_text(inst, symbol, name, sizeof name);
  if (v && strcmp(name, "clicks") == 0) r = v->ops->IntegerToValue(v, d->clicks, out);
  if (v && strcmp(name, "takesClicks") == 0) r = v->ops->IntegerToValue(v, d->takes_clicks, out);
  if (v && strcmp(name, "steps") == 0) r = v->ops->IntegerToValue(v, d->steps, out);
  if (v) VUX_RELEASE(v);
  return r;
}
static VuxResult set_property(void* iface, int32_t symbol, const VuxValue* value) {
  VuxClassInstance* inst = inst_of(iface);
  SpriteData* d = data_of(iface);
  VuxHostValues* v = (VuxHostValues*)ask(inst, (VuxGuid)VUX_IID_HOST_VALUES);
  char name[64];
  VuxResult r = VUX_E_NOT_FOUND;
  symbol_text(inst, symbol, name, sizeof name);
  /* The only property that can be set; setting clicks or steps gives VUX_E_NOT_FOUND although both
     can be read. The number goes straight into the field without being limited to 0 and 1. */
  if (v && strcmp(name, "takesClicks") == 0) r = v->ops->ToInteger(v, value, &d->takes_clicks);
  if (v) VUX_RELEASE(v);
  return r;
}
static VuxResult call(void* iface, int32_t symbol, int32_t n, VuxValue* args, VuxValue* result) {
  VuxClassInstance* inst = inst_of(iface);
  SpriteData* d = data_of(iface);
  VuxHostValues* v = (VuxHostValues*)ask(inst, (VuxGuid)VUX_IID_HOST_VALUES);
  char name[64];
  VuxResult r = VUX_E_NOT_FOUND;
  symbol_text(inst, symbol, name, sizeof name);
  if (v && strcmp(name, "reset") == 0) {
    logf1("reset with %d slots", n);
    /* The result is made before the count is cleared, so the caller gets the old count. */
    r = v->ops->IntegerToValue(v, d->clicks, result);
    d->clicks = 0;
    d->colour = kBlue;
    /* The colour went back to blue, so a redraw is needed; the step count is left as it was. */
    changed(iface);
  }
  if (v && strcmp(name, "slots") == 0) {
    /* Stays -1 when there are no slots or the type cannot be read. */
    int32_t first = -1;
    if (n > 0 && v->ops->ValueType(v, &args[0], &first) != VUX_OK) first = -1;
    /* Two slots, the first of type 1, give 2 * 10 + 1 = 21; no slots at all give 0 * 10 - 1 = -1. */
    r = v->ops->IntegerToValue(v, n * 10 + first, result);
  }
  if (v) VUX_RELEASE(v);
  return r;
}
/* The sprite and asset tables need functions with their own self types, so these thin wrappers
   pass on to the shared versions. */
static VuxResult sp_get(VuxSprite* self, int32_t symbol, VuxValue* out) { return get_property(self, symbol, out); }
static VuxResult sp_set(VuxSprite* self, int32_t symbol, const VuxValue* v) { return set_property(self, symbol, v); }
static VuxResult sp_call(VuxSprite* self, int32_t symbol, int32_t n, VuxValue* args, VuxValue* result) {
  return call(self, symbol, n, args, result);
}
/* The entries are matched by position, so their order must follow the fields of VuxSpriteOps. */
static const VuxSpriteOps kSprite = {kit_query, kit_addref, kit_release, sp_info, sp_set_callback, sp_draw, sp_hit,
                                     sp_event, sp_move, sp_forward, sp_get, sp_set, sp_call};

/* ---- the asset interface ---------------------------------------------------------------------------- */
static VuxResult as_set_callback(VuxAsset* self, VuxUnknown* cb) {
  (void)self;
  (void)cb;
  return VUX_OK;
}
static VuxResult as_get(VuxAsset* self, int32_t symbol, VuxValue* out) { return get_property(self, symbol, out); }
static VuxResult as_set(VuxAsset* self, int32_t symbol, const VuxValue* v) { return set_property(self, symbol, v); }
static VuxResult as_set_sprite_callback(VuxAsset* self, VuxSpriteCallback* cb) {
  (void)self;
  (void)cb;
  /* The callback offered to the asset is not kept; the one in use arrives through sp_set_callback. */
  return VUX_OK;
}
static VuxResult as_notify(VuxAsset* self, int32_t code, intptr_t argument) {
  (void)self;
  (void)code;
  (void)argument;
  return VUX_OK;
}
static VuxResult as_caps(VuxAsset* self, int32_t* out) {
  (void)self;
  *out = 0;
  /* The 0 agrees with the assetCaps value written by do_register. */
  return VUX_OK;
}
static VuxResult as_call(VuxAsset* self, int32_t symbol, int32_t n, VuxValue* args, VuxValue* result) {
  return call(self, symbol, n, args, result);
}
static VuxResult as_bounds(VuxAsset* self, int32_t out[4]) {
  (void)self;
  out[0] = 0;  /* top */
  out[1] = 0;  /* left */
  out[2] = 40; /* bottom */
  out[3] = 60; /* right */
  return VUX_OK;
}
static VuxResult as_load(VuxAsset* self, int32_t fresh) {
  SpriteData* d = data_of(self);
  /* takes_clicks is not part of the saved state. A fresh asset gets 1, and so does a loaded one
     whose field is 0; another value survives a load that is not fresh. */
  if (fresh || !d->takes_clicks) d->takes_clicks = 1;
  return VUX_OK;
}
/* Fills two slots of kAsset that need no work here, so a change to it affects both. */
static VuxResult as_ok(VuxAsset* self) {
  (void)self;
  return VUX_OK;
}
static VuxResult as_new_link(VuxAsset* self, VuxSprite** out) {
  /* Makes a new interface object over the same instance, not a copy of the sprite: a click through
     one link shows in the others. */
  return kit_object((VuxUnknown*)inst_of(self), &kSprite, 0, (void**)out);
}
static VuxResult as_memory(VuxAsset* self, int32_t* out) {
  (void)self;
  *out = 64;
  return VUX_OK;
}
static VuxResult as_draw(VuxAsset* self, const VuxAssetDrawRecord* r, const VuxAssetState s, VuxGraphicsContext* gc) {
  (void)self;
  (void)r;
  (void)s;
  (void)gc;
  /* Drawing goes through the sprite link, in sp_draw, so the asset itself declines; as_hit does
     the same for hit tests. */
  return VUX_E_UNSUPPORTED;
}
static VuxResult as_hit(VuxAsset* self, const VuxAssetDrawRecord* r, int32_t x, int32_t y, int32_t* hit) {
  (void)self;
  (void)r;
  (void)x;
  (void)y;
  *hit = 0;
  return VUX_E_UNSUPPORTED;
}
static VuxResult as_event(VuxAsset* self, const VuxAssetEventRecord* e, const VuxAssetState s, int32_t* out) {
  (void)self;
  (void)e;
  (void)s;
  *out = 0;
  /* Events for the sprite are handled in sp_event; here they are reported as not handled. */
  return VUX_OK;
}
static const VuxAssetOps kAsset = {kit_query, kit_addref, kit_release, as_set_callback, as_get, as_set,
                                   as_set_sprite_callback, as_notify, as_caps, as_call, as_bounds, as_load, as_ok,
                                   as_ok, as_new_link, as_memory, as_draw, as_hit, as_event};

/* ---- its saved state: the count and the colour -------------------------------------------------------- */
static VuxResult ps_size(VuxPersist* self, int32_t* out) {
  (void)self;
  *out = 8;
  /* The 8 bytes are the two 32-bit integers that ps_save writes; adding a saved field means
     changing this size too. */
  return VUX_OK;
}
static VuxResult ps_save(VuxPersist* self, VuxStream* s) {
  SpriteData* d = data_of(self);
  /* Count first, then colour; ps_load reads them in the same order. */
  int32_t b[2] = {d->clicks, d->colour};
  uint32_t done = 0;
  return s->ops->Write(s, b, sizeof b, &done);
}
static VuxResult ps_load(VuxPersist* self, VuxStream* s) {
  SpriteData* d = data_of(self);
  int32_t b[2] = {0, 0};
  uint32_t done = 0;
  VuxResult r = s->ops->Read(s, b, sizeof b, &done);
  /* The state is replaced only after a full read with a colour from 0 to 3, because sp_draw uses
     the colour as an index into kColours. A stored colour of 4, or a read of only 4 bytes, leaves
     both fields as they were. */
  if (r == VUX_OK && done == sizeof b && b[1] >= 0 && b[1] < 4) {
    d->clicks = b[0];
    d->colour = b[1];
    logf1("restored %d clicks", d->clicks);
  }
  /* This is the result of the read itself, even where the values were not taken over. */
  return r;
}
static const VuxPersistOps kPersist = {kit_query, kit_addref, kit_release, ps_size, ps_save, ps_load};

/* ---- its events' table ---------------------------------------------------------------------------------- */
static VuxResult ev_name(VuxEventSender* self, char* buffer, int32_t size) {
  (void)self;
  /* snprintf keeps within the caller's buffer and cuts the name if it does not fit. */
  snprintf(buffer, (size_t)size, "TestSprite");
  return VUX_OK;
}
static VuxResult ev_table(VuxEventSender* self, char* buffer, int32_t size) {
  (void)self;
  /* One event a line, its name followed by its argument. The names must match the ones sp_event
     hands to post, "Clicked" and "Key". */
  snprintf(buffer, (size_t)size, "Clicked count\r\nKey code\r\n");
  return VUX_OK;
}
static VuxResult ev_reply(VuxEventSender* self, int32_t event, const VuxValue* value, intptr_t reference) {
  (void)self;
  (void)event;
  (void)value;
  (void)reference;
  /* Replies are ignored; post sends its events without asking for one. */
  return VUX_OK;
}
static const VuxEventSenderOps kSender = {kit_query, kit_addref, kit_release, ev_name, ev_table, ev_reply};

/* ---- registration and the class form ---------------------------------------------------------------------- */
static VuxResult do_register(VuxRegister* self, VuxRegistryCache* registry, VuxDictionary* plugin) {
  const VuxGuid c = TEST_CLSID_SPRITE, iid = VUX_IID_ASSET;
  VuxDictionary* reg = NULL;
  const int32_t actor = 1;
  const uint32_t caps = 0;
  VuxResult r;
  (void)self;
  r = registry->ops->AddRegistration(registry, plugin, &c, &iid, &reg);
  /* Without a registration dictionary there is nothing to fill in, so the result is passed back as
     it is. */
  if (r != VUX_OK || !reg) return r;
  /* The sizes count the terminator: "TestSprite" has 10 characters and is stored as 11 bytes,
     "Test sprite" has 11 and takes 12. A changed text needs its size changed as well. */
  reg->ops->Put(reg, VUX_KIND_TEXT, "TestSprite", 11, "symbolString");
  reg->ops->Put(reg, VUX_KIND_TEXT, "Test sprite", 12, "displayNameString");
  /* Numbers are passed by address with their size, 4 bytes for a 32-bit integer. */
  reg->ops->Put(reg, VUX_KIND_INT, &actor, 4, "actorType");
  reg->ops->Put(reg, VUX_KIND_BYTES, &caps, 4, "assetCaps");
  return VUX_OK;
}
static const VuxRegisterOps kRegister = {kit_query, kit_addref, kit_release, do_register};

static VuxResult init(VuxClassInstance* inst) {
  SpriteData* d = (SpriteData*)VUX_INSTANCE_DATA(inst);
  /* Clearing gives a null callback, which sp_set_callback and term test for, and colour 0, which
     is kBlue. takes_clicks has to be set after this, or it would be wiped. */
  memset(d, 0, sizeof *d);
  d->takes_clicks = 1;
  return VUX_OK;
}
static void term(VuxClassInstance* inst) {
  SpriteData* d = (SpriteData*)VUX_INSTANCE_DATA(inst);
  if (d->callback) VUX_RELEASE(d->callback);
  /* Cleared so that nothing later uses or releases the reference again. */
  d->callback = NULL;
}

KIT_NO_CLASS_OBJECTS
KIT_CLASS_FORM(sizeof(SpriteData), init, term)
VuxResult DllGetInterface(VuxUnknown* inst, const VuxGuid* clsid, const VuxGuid* iid, void** out) {
  const VuxGuid asset = VUX_IID_ASSET, reg = VUX_IID_REGISTER, persist = VUX_IID_PERSIST,
                sender = VUX_IID_EVENT_SENDER, sprite = VUX_IID_SPRITE;
  (void)clsid;
  /* A match returns a fresh interface object bound to inst, so objects asked for separately still
     work on the same data. */
  if (kit_guid_eq(iid, &asset)) return kit_object(inst, &kAsset, 0, out);
  if (kit_guid_eq(iid, &reg)) return kit_object(inst, &kRegister, 0, out);
  if (kit_guid_eq(iid, &persist)) return kit_object(inst, &kPersist, 0, out);
  if (kit_guid_eq(iid, &sender)) return kit_object(inst, &kSender, 0, out);
  /* The sprite interface can be had here directly as well as through as_new_link, with the same
     table. */
  if (kit_guid_eq(iid, &sprite)) return kit_object(inst, &kSprite, 0, out);
  *out = NULL;
  return VUX_E_NO_INTERFACE;
}
VuxResult DllCanUnloadNow(void) { return VUX_OK; }
KIT_CLASS_INFO(kRecords)
