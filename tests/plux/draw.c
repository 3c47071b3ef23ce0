/* A plug-in that draws into the presentation window once a piece shows, through the host's
 * graphics contexts, masks, piece access and palettes, as a sprite or media plug-in would:
 *  - a blue band across the top, then a 12 x 12 picture (white, with a red ring around a white
 *    hole) stretched four times into each of eight cells: copied; white transparent; white
 *    transparent from the edges only (the hole stays white); inverted; its key-colour mask (white
 *    flag 0); the flood-fill mask of its context (white flag 1); the key-colour masks of an
 *    all-white picture with the white flag 0 and 1; the first mask (a device context) drawn
 *    white transparent;
 *  - below, the display icon "Picture" of the piece as the host gives it as a DIB;
 *  - what the host answered goes into the piece's variable "report"; "Drawn" events follow. */
#include "kit.h"

#define TEST_CLSID_DRAW VUX_GUID_INIT(0x7E57A000, 0x0001, 0x0001, 1, 2, 3, 4, 5, 6, 7, 8)

static const VuxClassInfo kRecords[] = {
    {TEST_CLSID_DRAW, 1, VUX_IID_CLASS_FACTORY, 1},
    {TEST_CLSID_DRAW, 1, VUX_IID_START_NOTIFY, 1},
    {TEST_CLSID_DRAW, 1, VUX_IID_REGISTER, 1},
    {TEST_CLSID_DRAW, 1, VUX_IID_EVENT_SENDER, 1},
};

static VuxClassInstance* g_inst;
static int g_done;
static const int32_t kInterval = 6; /* 16 ms units */

static void* ask(VuxGuid iid) {
  void* out = NULL;
  if (!g_inst || VUX_QUERY(g_inst->callback, &iid, &out) != VUX_OK) return NULL;
  return out;
}

/* A 12 x 12 24-bit DIB, bottom-up: white, or with a red ring (rows and columns 2-9) around a
 * white hole (4-7). */
enum { kSide = 12, kRow = 36 };
typedef struct Dib {
  uint8_t info[40];
  uint8_t bits[kRow * kSide];
} Dib;
static void put32(uint8_t* p, uint32_t v) {
  p[0] = (uint8_t)v, p[1] = (uint8_t)(v >> 8), p[2] = (uint8_t)(v >> 16), p[3] = (uint8_t)(v >> 24);
}
static void make_dib(Dib* d, int ring) {
  memset(d, 0, sizeof *d);
  put32(d->info, 40);
  put32(d->info + 4, kSide);
  put32(d->info + 8, kSide);
  d->info[12] = 1;
  d->info[14] = 24;
  memset(d->bits, 255, sizeof d->bits);
  if (!ring) return;
  for (int y = 2; y <= 9; ++y)
    for (int x = 2; x <= 9; ++x) {
      if (x >= 4 && x <= 7 && y >= 4 && y <= 7) continue;
      uint8_t* p = d->bits + (kSide - 1 - y) * kRow + x * 3; /* blue, green, red */
      p[0] = 0, p[1] = 0, p[2] = 255;
    }
}

static VuxGraphicsContext* context_of(VuxHostUtils* u, Dib* d) {
  VuxContextDescription desc = {2, 0, (uintptr_t)d->info, (uintptr_t)d->bits, 0};
  void* gc = NULL;
  if (u->ops->CreateContext(u, &desc, &gc) != VUX_OK) return NULL;
  return (VuxGraphicsContext*)gc;
}

static VuxRect cell(int k) {
  VuxRect r = {20, 20 + 60 * k, 68, 68 + 60 * k};
  return r;
}
static const VuxRect kWhole = {0, 0, kSide, kSide};

static char g_report[600];
static void note(const char* fmt, unsigned v) {
  size_t n = strlen(g_report);
  snprintf(g_report + n, sizeof g_report - n, fmt, v);
}

/* The piece's display icon "Picture" as a DIB, drawn at (20, 100); its size and the metafile's. */
static void picture(VuxPieceAccess* pa, VuxGraphicsContext* screen, VuxHostUtils* u) {
  VuxGuid cls = VUX_CLSID_HANDLE_STREAM, iid = VUX_IID_HANDLE_STREAM, ctl = VUX_IID_HANDLE_STREAM_CONTROL;
  int32_t icon = 0, map = 0;
  VuxHandle dib = 0, meta = 0;
  pa->ops->IconByTitle(pa, "Picture", &icon);
  pa->ops->IconByTitle(pa, "Main", &map);
  note("; not a display 0x%08X", (unsigned)pa->ops->IconAsDib(pa, &dib, 0, map));
  pa->ops->IconAsDib(pa, &dib, 0, icon);
  pa->ops->IconAsMetafile(pa, &meta, icon);
  VuxHandle blocks[2] = {dib, meta};
  for (int i = 0; i < 2; ++i) {
    void *s = NULL, *c = NULL;
    uint8_t* p = NULL;
    if (!blocks[i] || g_inst->callback->ops->CreateInstance(g_inst->callback, &cls, &iid, &s) != VUX_OK) {
      note(i ? "; no metafile%u" : "; no DIB%u", 0);
      continue;
    }
    VUX_QUERY((VuxStream*)s, &ctl, &c);
    VuxHandleStreamControl* co = (VuxHandleStreamControl*)c;
    co->ops->SetBuffer(co, 0, 0, blocks[i], 16, 64);
    co->ops->LockBuffer(co, (void**)&p);
    if (i == 0) {
      int32_t w, h, bpp, used, table;
      memcpy(&w, p + 4, 4), memcpy(&h, p + 8, 4), bpp = p[14], memcpy(&used, p + 32, 4);
      table = used ? used : bpp <= 8 ? 1 << bpp : 0;
      note("; picture %u", (unsigned)w);
      note(" x %u", (unsigned)h);
      VuxContextDescription desc = {2, 0, (uintptr_t)p, (uintptr_t)(p + 40 + 4 * table), 0};
      void* gc = NULL;
      if (u->ops->CreateContext(u, &desc, &gc) == VUX_OK) {
        VuxRect at = {100, 20, 100 + h, 20 + w}, from = {0, 0, h, w};
        screen->ops->Draw(screen, &at, (VuxGraphicsContext*)gc, &from, 0, NULL, 0);
        VUX_RELEASE((VuxGraphicsContext*)gc);
      }
    } else {
      int32_t kind, w, h;
      memcpy(&kind, p, 4), memcpy(&w, p + 4, 4), memcpy(&h, p + 8, 4);
      note("; metafile of kind %u", (unsigned)kind);
      note(" %u", (unsigned)w);
      note(" x %u", (unsigned)h);
    }
    co->ops->UnlockBuffer(co);
    VUX_RELEASE(co);
    VUX_RELEASE((VuxStream*)s);
  }
}

static void palettes(VuxPieceAccess* pa, VuxHostUtils* u) {
  uintptr_t pal = 0;
  uint8_t white[3] = {255, 255, 255}, index = 0, rgb[3] = {1, 2, 3};
  note("; current palette 0x%08X", (unsigned)pa->ops->CurrentPalette(pa, &pal));
  note(", made current 0x%08X", (unsigned)pa->ops->SetPalette(pa, pal, 1, 0));
  u->ops->NearestPaletteIndex(u, white, &index);
  u->ops->PaletteColour(u, index, rgb);
  note(", nearest to white %u", rgb[0] == 255 && rgb[1] == 255 && rgb[2] == 255);
  note(", not a palette 0x%08X", (unsigned)pa->ops->SetPalette(pa, 12345, 0, 0));
  note(", the piece's 0x%08X", (unsigned)pa->ops->PiecePalette(pa));
}

static void draw(VuxPieceAccess* pa, VuxHostUtils* u, VuxHostMasks* m) {
  static Dib ring, white, blue;
  VuxGraphicsContext* screen = NULL;
  VuxResult r = pa->ops->PresentationContext(pa, &screen);
  note("presentation context 0x%08X", (unsigned)r);
  if (!screen) return;
  make_dib(&ring, 1);
  make_dib(&white, 0);
  make_dib(&blue, 0);
  for (int i = 0; i < kSide * kSide; ++i) blue.bits[i * 3 + 1] = 0, blue.bits[i * 3 + 2] = 0;
  VuxGraphicsContext *gr = context_of(u, &ring), *gw = context_of(u, &white), *gb = context_of(u, &blue);
  VuxRect band = {10, 10, 78, 560};
  screen->ops->Draw(screen, &band, gb, &kWhole, 0, NULL, 0);
  const int32_t modes[4] = {0, 1, 8, 4};
  for (int k = 0; k < 4; ++k) {
    VuxRect c = cell(k);
    screen->ops->Draw(screen, &c, gr, &kWhole, modes[k], NULL, 0);
  }
  VuxGraphicsContext* masks[4] = {NULL, NULL, NULL, NULL};
  note(", key mask 0x%08X", (unsigned)m->ops->KeyMaskOfDib(m, ring.info, ring.bits, &masks[0], 0));
  note(", flood mask 0x%08X", (unsigned)m->ops->FloodMask(m, gr, &masks[1], 1));
  m->ops->KeyMask(m, gw, &masks[2], 0);
  m->ops->KeyMaskOfDib(m, white.info, white.bits, &masks[3], 1);
  for (int k = 0; k < 4; ++k) {
    VuxRect c = cell(4 + k);
    if (masks[k]) screen->ops->Draw(screen, &c, masks[k], &kWhole, 0, NULL, 0);
  }
  /* A device context source (the key mask: its white ring transparent) and the mask of one. */
  VuxRect last = cell(8);
  if (masks[0]) screen->ops->Draw(screen, &last, masks[0], &kWhole, 1, NULL, 0);
  VuxGraphicsContext* of_mask = NULL;
  note(", mask of a device context 0x%08X", (unsigned)m->ops->KeyMask(m, masks[0], &of_mask, 0));
  if (of_mask) VUX_RELEASE(of_mask);
  VuxContextDescription no_dc = {3, 0, 0, 0, 0};
  void* empty = NULL;
  VuxGraphicsContext* nothing = NULL;
  u->ops->CreateContext(u, &no_dc, &empty);
  note(", of a context without a device context 0x%08X", (unsigned)m->ops->FloodMask(m, (VuxGraphicsContext*)empty, &nothing, 0));
  if (empty) VUX_RELEASE((VuxGraphicsContext*)empty);
  int32_t depth = 0;
  if (masks[0]) masks[0]->ops->Depth(masks[0], &depth);
  note(", a mask context's depth %u", (unsigned)depth);
  VuxGraphicsContext* none = (VuxGraphicsContext*)1;
  note(", flood mask of a picture without white at its edges 0x%08X", (unsigned)m->ops->FloodMask(m, gb, &none, 0));
  strcat(g_report, none ? " and a context" : " and none");
  /* Refused: mode 5, a colour flag of 2, a new description for the fixed context. */
  VuxRect first = cell(0);
  VuxColours bad = {{0, 0, 0, 2}, {255, 255, 255, 1}};
  note(", mode 5 0x%08X", (unsigned)screen->ops->Draw(screen, &first, gb, &kWhole, 5, NULL, 0));
  note(", colour flag 2 0x%08X", (unsigned)screen->ops->Draw(screen, &first, gb, &kWhole, 0, &bad, 0));
  VuxContextDescription d = {3, 0, 0, 0, 0};
  note(", fixed %d", (unsigned)screen->ops->SetDescription(screen, &d));
  picture(pa, screen, u);
  palettes(pa, u);
  for (int k = 0; k < 4; ++k)
    if (masks[k]) VUX_RELEASE(masks[k]);
  VUX_RELEASE(gr);
  VUX_RELEASE(gw);
  VUX_RELEASE(gb);
  VUX_RELEASE(screen);
}

static void post_drawn(VuxPieceAccess* pa) {
  VuxHostValues* v = (VuxHostValues*)ask((VuxGuid)VUX_IID_HOST_VALUES);
  VuxValue none[1];
  int32_t sym = 0;
  if (!v) return;
  v->ops->SymbolFromText(v, "Drawn", &sym);
  VUX_RELEASE(v);
  pa->ops->PostEvent(pa, sym, (VuxUnknown*)g_inst, 0, none);
}

/* Draws at the first timed notification that finds a piece, then says "Drawn" at every one (an
 * event that no response waits for is dropped). */
static VuxResult notified(VuxNotifyClient* self, const VuxGuid* kind, void* argument, intptr_t user) {
  (void)self, (void)kind, (void)argument, (void)user;
  if (g_done) {
    VuxHostPieceEntry* e = (VuxHostPieceEntry*)ask((VuxGuid)VUX_IID_HOST_PIECE_ENTRY);
    VuxPieceAccess* pa = NULL;
    if (e && e->ops->NewPieceAccess(e, &pa) == VUX_OK && pa) {
      post_drawn(pa);
      VUX_RELEASE(pa);
    }
    if (e) VUX_RELEASE(e);
    return VUX_OK;
  }
  VuxHostPieceEntry* e = (VuxHostPieceEntry*)ask((VuxGuid)VUX_IID_HOST_PIECE_ENTRY);
  VuxHostUtils* u = (VuxHostUtils*)ask((VuxGuid)VUX_IID_HOST_UTILS);
  VuxHostMasks* m = (VuxHostMasks*)ask((VuxGuid)VUX_IID_HOST_MASKS);
  VuxHostBrowser* b = (VuxHostBrowser*)ask((VuxGuid)VUX_IID_HOST_BROWSER);
  VuxPieceAccess* pa = NULL;
  if (e && u && m && b && e->ops->NewPieceAccess(e, &pa) == VUX_OK && pa) {
    g_done = 1;
    draw(pa, u, m);
    note("; browser for a mail address 0x%08X", (unsigned)b->ops->Open(b, "mailto:someone@example.com"));
    VuxValue text;
    u->ops->TextToValue(u, g_report, &text);
    pa->ops->SetVariable(pa, "report", 0, 0, &text);
    u->ops->ValueRelease(u, &text);
    kit_log("%s", g_report);
    VUX_RELEASE(pa);
  }
  if (b) VUX_RELEASE(b);
  if (m) VUX_RELEASE(m);
  if (u) VUX_RELEASE(u);
  if (e) VUX_RELEASE(e);
  return VUX_OK;
}
static const VuxNotifyClientOps kClient = {kit_query, kit_addref, kit_release, notified};

static VuxResult sender_name(VuxEventSender* self, char* buffer, int32_t size) {
  (void)self;
  snprintf(buffer, (size_t)size, "Draw");
  return VUX_OK;
}
static VuxResult sender_table(VuxEventSender* self, char* buffer, int32_t size) {
  (void)self;
  snprintf(buffer, (size_t)size, "Drawn\r\n");
  return VUX_OK;
}
static VuxResult sender_reply(VuxEventSender* self, int32_t event, const VuxValue* value, intptr_t reference) {
  (void)self, (void)event, (void)value, (void)reference;
  return VUX_OK;
}
static const VuxEventSenderOps kSender = {kit_query, kit_addref, kit_release, sender_name, sender_table, sender_reply};

static VuxResult started(VuxNotifyOnce* self) {
  g_inst = (VuxClassInstance*)((KitObject*)self)->owner;
  kit_notify_timed((VuxHostNotifier*)ask((VuxGuid)VUX_IID_HOST_NOTIFIER), (VuxUnknown*)g_inst, &kClient, &kInterval);
  return VUX_OK;
}
static const VuxNotifyOnceOps kStart = {kit_query, kit_addref, kit_release, started};

KIT_REGISTER_START(TEST_CLSID_DRAW)

KIT_NO_CLASS_OBJECTS
KIT_PLAIN_CLASS_FORM
KIT_START_AND_SENDER_INTERFACES
VuxResult DllCanUnloadNow(void) { return VUX_OK; }
KIT_CLASS_INFO(kRecords)
