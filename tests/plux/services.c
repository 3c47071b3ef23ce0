/* A plug-in that calls every family of host services when the program starts and writes what it
 * got to the log, one line per family. */
#include "kit.h"

/* When the start notification arrives, started runs five probes in a fixed order, from values to
   graphics_and_piece, handing them the callback of the instance that owns the notify object. A
   probe queries its interfaces through ask, makes ordinary calls mixed with deliberately odd ones,
   and keeps the outcomes in locals. It then formats them into one line for report and releases the
   interfaces it queried. If an interface is not available, the probe logs "missing" and returns,
   and the next probe still runs. */
static const VuxClassInfo kRecords[] = {
    {TEST_CLSID_SERVICES, 1, VUX_IID_CLASS_FACTORY, 1},
    {TEST_CLSID_SERVICES, 1, VUX_IID_START_NOTIFY, 1},
    {TEST_CLSID_SERVICES, 1, VUX_IID_REGISTER, 1},
};

/* Overwritten by each report; 512 bytes leave room for the largest probe buffer, 220 bytes, plus
   the family name. */
static char g_line[512];
static void report(const char* family, const char* text) {
  snprintf(g_line, sizeof g_line, "%s: %s", family, text);
  /* The finished line is passed as an argument, so a percent sign in text from the host is not
     read as a format. */
  kit_log("%s", g_line);
}

/* Turns any result but VUX_OK into NULL, so callers need only test the pointer. A pointer that is
   returned carries a reference which the caller releases. */
static void* ask(VuxCallback* cb, VuxGuid iid) {
  void* out = NULL;
  if (VUX_QUERY(cb, &iid, &out) != VUX_OK) return NULL;
  return out;
}

static void values(VuxCallback* cb) {
  VuxHostValues* v = (VuxHostValues*)ask(cb, (VuxGuid)VUX_IID_HOST_VALUES);
  VuxHostValues2* v2 = (VuxHostValues2*)ask(cb, (VuxGuid)VUX_IID_HOST_VALUES2);
  /* The text and the numbers below start empty or 0, so a call that fails without writing still
     leaves something defined to print. */
  char buf[128], name[32] = "";
  VuxValue i, s, f, c;
  int32_t n = 0, len = 0, sym = 0, truncated = 0, conv = 0;
  char cut[4];
  if (!v || !v2) {
    report("values", "missing");
    return;
  }
  v->ops->IntegerToValue(v, 41, &i);
  v->ops->ToInteger(v, &i, &n);
  v->ops->TextToValue(v, "hello", &s);
  v->ops->StringLength(v, &s, &len);
  /* "hello" needs 6 bytes with its terminator and cut has 4, so the log shows how the host
     shortens text. The %s below needs the terminator to be within those 4 bytes. */
  v->ops->StringToBuffer(v, &s, cut, sizeof cut);
  /* -2.9 tells the conversions apart: cutting off the fraction gives -2, while rounding or
     flooring gives -3. */
  v->ops->FloatToValue(v, -2.9, &f);
  v->ops->ToInteger(v, &f, &truncated);
  v->ops->SymbolFromText(v, "plux", &sym);
  v->ops->SymbolToText(v, sym, name, sizeof name);
  v->ops->TextToValue(v, "12", &c);
  VuxValue ci;
  v2->ops->Convert(v2, &c, VUX_TYPE_INT, &ci);
  v->ops->ToInteger(v, &ci, &conv);
  int32_t none = 0;
  /* i holds the integer 41, so this asks for the length of something that is not a string; the
     result code is what gets logged, not the length. */
  VuxResult not_string = v->ops->StringLength(v, &i, &none);
  snprintf(buf, sizeof buf, "int %d, length %d, cut \"%s\", float %d, symbol #%s, \"12\" as integer %d, not a string 0x%08X",
           n, len, cut, truncated, name, conv, (unsigned)not_string);
  /* ValueRelease is called through v, so the values go before the interface does. */
  v->ops->ValueRelease(v, &s);
  v->ops->ValueRelease(v, &f);
  v->ops->ValueRelease(v, &c);
  v->ops->ValueRelease(v, &ci);
  report("values", buf);
  VUX_RELEASE(v2);
  VUX_RELEASE(v);
}

static void lists(VuxCallback* cb) {
  VuxHostLists* l = (VuxHostLists*)ask(cb, (VuxGuid)VUX_IID_HOST_LISTS);
  VuxHostValues* v = (VuxHostValues*)ask(cb, (VuxGuid)VUX_IID_HOST_VALUES);
  VuxHostPropList* p = (VuxHostPropList*)ask(cb, (VuxGuid)VUX_IID_HOST_PROP_LIST);
  VuxValue list, seven, text, got, props, key, one, missing, back;
  int32_t count, got_prop = 0;
  char buf[160], second[16] = "";
  if (!l || !v || !p) {
    report("lists", "missing");
    return;
  }
  l->ops->NewList(l, &list);
  v->ops->IntegerToValue(v, 7, &seven);
  v->ops->TextToValue(v, "x", &text);
  l->ops->Append(l, &list, &seven);
  l->ops->Append(l, &list, &text);
  count = l->ops->Count(l, &list);
  /* The log calls this element the second, so positions are taken to count from 1 and "x" is
     expected here. */
  l->ops->GetAt(l, &list, 2, &got);
  v->ops->StringToBuffer(v, &got, second, sizeof second);
  l->ops->NewPropList(l, &props);
  v->ops->SymbolFromText(v, "a", &got_prop);
  v->ops->SymbolToValue(v, got_prop, &key);
  v->ops->IntegerToValue(v, 1, &one);
  l->ops->AddProp(l, &props, &key, &one);
  l->ops->GetProp(l, &props, &key, &back);
  /* got_prop held the symbol number of "a" until here; from now on it holds the property's value,
     expected to be 1. */
  v->ops->ToInteger(v, &back, &got_prop);
  int32_t zz = 0;
  v->ops->SymbolFromText(v, "zz", &zz);
  v->ops->SymbolToValue(v, zz, &missing);
  /* "zz" was never added to props, so this asks for the deletion of a missing key and keeps the
     result code. */
  VuxResult absent = p->ops->DeleteProp(p, &props, &missing);
  /* The last argument calls Count on the integer value one, to show what the host answers for
     something that is not a list. */
  snprintf(buf, sizeof buf, "count %d, second \"%s\", #a %d, deleting an absent property 0x%08X, not a list counts %d",
           count, second, got_prop, (unsigned)absent, l->ops->Count(l, &one));
  v->ops->ValueRelease(v, &text);
  v->ops->ValueRelease(v, &got);
  v->ops->ValueRelease(v, &list);
  v->ops->ValueRelease(v, &props);
  report("lists", buf);
  VUX_RELEASE(p);
  VUX_RELEASE(v);
  VUX_RELEASE(l);
}

static void handles(VuxCallback* cb) {
  VuxHostHandles* h = (VuxHostHandles*)ask(cb, (VuxGuid)VUX_IID_HOST_HANDLES);
  VuxHostHandleExport* x = (VuxHostHandleExport*)ask(cb, (VuxGuid)VUX_IID_HOST_HANDLE_EXPORT);
  VuxHostAppInfo* info = (VuxHostAppInfo*)ask(cb, (VuxGuid)VUX_IID_HOST_APP_INFO);
  char buf[200], product[64] = "";
  if (!h || !x || !info) {
    report("handles", "missing");
    return;
  }
  int32_t a = h->ops->Alloc(h, 16), b = h->ops->AllocZeroed(h, 8);
  uint32_t size = h->ops->Size(h, a);
  char* p = (char*)h->ops->Lock(h, a);
  /* "kept" takes 5 bytes with its terminator, within the 16 allocated. */
  if (p) strcpy(p, "kept");
  h->ops->Unlock(h, a);
  h->ops->Free(h, a);
  int32_t c = h->ops->Alloc(h, 4); /* a freed number waits behind the others */
  VuxHandle taken = x->ops->Take(x, b);
  info->ops->GetText(info, 5, product, sizeof product);
  /* The unknown selector gets bytes 40 to 47 of the same 64-byte array, so a product text of up to
     39 characters survives whatever is written there. */
  VuxResult bad = info->ops->GetText(info, 7, product + 40, 8);
  /* Size is asked for b after Take, so "freed size" shows what the host says of a number whose
     handle was taken out. */
  snprintf(buf, sizeof buf, "handles %d %d %d, size %u, taken %s, freed size %u; product \"%s\", selector 7 0x%08X", a, b,
           c, size, taken ? "yes" : "no", h->ops->Size(h, b), product, (unsigned)bad);
  report("handles", buf);
  VUX_RELEASE(info);
  VUX_RELEASE(x);
  VUX_RELEASE(h);
}

static void streams(VuxCallback* cb) {
  VuxGuid cls = VUX_CLSID_HANDLE_STREAM, iid = VUX_IID_HANDLE_STREAM, ctl = VUX_IID_HANDLE_STREAM_CONTROL;
  void *s = NULL, *c = NULL;
  char buf[160], back[8] = "";
  uint32_t done = 0, size = 0;
  /* The control interface is queried from the new stream, so creation must succeed first; the ||
     stops before using a null s. */
  if (cb->ops->CreateInstance(cb, &cls, &iid, &s) != VUX_OK || VUX_QUERY((VuxStream*)s, &ctl, &c) != VUX_OK) {
    report("streams", "missing");
    return;
  }
  VuxStream* st = (VuxStream*)s;
  VuxHandleStreamControl* co = (VuxHandleStreamControl*)c;
  co->ops->SetBuffer(co, 0, 1, 0, 0, 64);
  st->ops->Open(st, 1, 1);
  st->ops->Write(st, "abc", 3, &done);
  /* Writing left the position after the 3 bytes; without going back, the read would not return
     "abc". */
  st->ops->SetPosition(st, 0);
  st->ops->Read(st, back, 3, &done);
  /* The position is now 3, the end of what was written, so one more byte lies past the end. */
  VuxResult end = st->ops->Read(st, back + 3, 1, NULL);
  st->ops->GetSize(st, &size);
  snprintf(buf, sizeof buf, "read back \"%s\", size %u, past the end 0x%08X", back, size, (unsigned)end);
  report("streams", buf);
  VUX_RELEASE(co);
  VUX_RELEASE(st);
}

static void graphics_and_piece(VuxCallback* cb) {
  VuxHostUtils* u = (VuxHostUtils*)ask(cb, (VuxGuid)VUX_IID_HOST_UTILS);
  VuxHostPieceEntry* e = (VuxHostPieceEntry*)ask(cb, (VuxGuid)VUX_IID_HOST_PIECE_ENTRY);
  VuxHostAlert* al = (VuxHostAlert*)ask(cb, (VuxGuid)VUX_IID_HOST_ALERT);
  VuxHostNotifier* n = (VuxHostNotifier*)ask(cb, (VuxGuid)VUX_IID_HOST_NOTIFIER);
  /* The progress interface is only checked for presence and released; no method of its own is
     called. */
  VuxHostProgress* pr = (VuxHostProgress*)ask(cb, (VuxGuid)VUX_IID_HOST_PROGRESS);
  char buf[220];
  if (!u || !e || !al || !n || !pr) {
    report("graphics", "missing");
    return;
  }
  VuxContextDescription bad = {7, 0, 0, 0, 0};
  void* gc = NULL;
  VuxResult r_gc = u->ops->CreateContext(u, &bad, &gc);
  int32_t via_utils = 0;
  VuxValue i;
  /* The utility interface has integer conversions of its own, so this round trip of 5 does without
     VuxHostValues. */
  u->ops->IntegerToValue(u, 5, &i);
  u->ops->ToInteger(u, &i, &via_utils);
  VuxPieceAccess* pa = NULL;
  /* This runs at program start, to see what the host answers before a piece is there; pa may stay
     NULL and is tested before its release. */
  VuxResult r_piece = e->ops->NewPieceAccess(e, &pa);
  VuxResult r_alert = al->ops->Alert(al, NULL);
  const VuxGuid palette = VUX_NOTIFY_PALETTE;
  VuxResult r_send = n->ops->Send(n, &palette, NULL);
  /* The slot is called straight from the table and without a self argument, so it must hold a
     callable function, not null. */
  VuxResult r_not_offered = u->ops->NotOffered3to7[0]();
  snprintf(buf, sizeof buf,
           "context of kind 7 0x%08X, utility integer %d; piece access before a piece 0x%08X; alert without text 0x%08X; "
           "palette sent %d; slot not offered 0x%08X",
           (unsigned)r_gc, via_utils, (unsigned)r_piece, (unsigned)r_alert, (int)r_send, (unsigned)r_not_offered);
  report("services", buf);
  if (pa) VUX_RELEASE(pa);
  VUX_RELEASE(pr);
  VUX_RELEASE(n);
  VUX_RELEASE(al);
  VUX_RELEASE(e);
  VUX_RELEASE(u);
}

static VuxResult started(VuxNotifyOnce* self) {
  /* The owner is the instance that DllGetInterface passed to kit_object. */
  VuxClassInstance* inst = (VuxClassInstance*)((KitObject*)self)->owner;
  values(inst->callback);
  lists(inst->callback);
  handles(inst->callback);
  streams(inst->callback);
  graphics_and_piece(inst->callback);
  return VUX_OK;
}
static const VuxNotifyOnceOps kStart = {kit_query, kit_addref, kit_release, started};

/* Supplies the kRegister table that DllGetInterface hands out below. */
KIT_REGISTER_START(TEST_CLSID_SERVICES)

KIT_NO_CLASS_OBJECTS
KIT_PLAIN_CLASS_FORM
VuxResult DllGetInterface(VuxUnknown* inst, const VuxGuid* clsid, const VuxGuid* iid, void** out) {
  /* The identifiers are copied into locals because kit_guid_eq takes addresses. */
  const VuxGuid start = VUX_IID_START_NOTIFY, reg = VUX_IID_REGISTER;
  (void)clsid;
  if (kit_guid_eq(iid, &start)) return kit_object(inst, &kStart, 0, out);
  if (kit_guid_eq(iid, &reg)) return kit_object(inst, &kRegister, 0, out);
  *out = NULL;
  return VUX_E_NO_INTERFACE;
}
VuxResult DllCanUnloadNow(void) { return VUX_OK; }
KIT_CLASS_INFO(kRecords)
