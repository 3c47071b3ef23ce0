/* A scripting plug-in, "Counter": each object counts from the number it was made with; the
 * shared instance counts the objects made. Objects and the shared instance save their counts
 * with the piece's user records. Global handlers: CounterEcho (how many arguments it got and the
 * first, as "n:first"), CounterFail (answers a failure code) and CounterTotal (the count of the
 * last object that added). Every call is written to the test log. Built with SCRIPTING_TWIN,
 * SCRIPTING_SAME_NAME or SCRIPTING_NO_NEW it is another plug-in whose table clashes with it. */
#include "kit.h"

#if defined(SCRIPTING_TWIN)
/* A second plug-in, "Tally", that declares a global handler the first one has already. */
#define TEST_CLSID_COUNTER VUX_GUID_INIT(0x7E57A001, 0x0001, 0x0001, 1, 2, 3, 4, 5, 6, 7, 8)
static const char kTable[] =
    "plux Tally\r\n"
    "new me\r\n"
    "*CounterEcho any x\r\n"
    "*TallyOnly\r\n";
#elif defined(SCRIPTING_SAME_NAME)
/* A third one whose name differs from the first only in case: it is refused whole. */
#define TEST_CLSID_COUNTER VUX_GUID_INIT(0x7E57A002, 0x0001, 0x0001, 1, 2, 3, 4, 5, 6, 7, 8)
static const char kTable[] = "plux COUNTER\r\nnew me\r\n*SameNameOnly\r\n";
#elif defined(SCRIPTING_NO_NEW)
/* A table whose first handler is not "new": refused. */
#define TEST_CLSID_COUNTER VUX_GUID_INIT(0x7E57A003, 0x0001, 0x0001, 1, 2, 3, 4, 5, 6, 7, 8)
static const char kTable[] = "plux NoNew\r\nnew integer n\r\n*NoNewOnly\r\n";
#else
#define TEST_CLSID_COUNTER VUX_GUID_INIT(0x7E57A000, 0x0001, 0x0001, 1, 2, 3, 4, 5, 6, 7, 8)
static const char kTable[] =
    "plux Counter -- counters for the tests\r\n"
    "new me, integer start -- a counter from start\r\n"
    "forget me\r\n"
    "add me, integer n -- adds n and answers the count\r\n"
    "value me\r\n"
    "label me, string text -- the text and the count\r\n"
    "+made me -- how many counters were made\r\n"
    "*CounterEcho any x, * -- the argument count and the first\r\n"
    "*CounterFail\r\n"
    "*CounterTotal\r\n";
#endif

static const VuxClassInfo kRecords[] = {
    {TEST_CLSID_COUNTER, 1, VUX_IID_CLASS_FACTORY, 1},
    {TEST_CLSID_COUNTER, 1, VUX_IID_REGISTER, 1},
    {TEST_CLSID_COUNTER, 1, VUX_IID_SCRIPTING, 1},
    {TEST_CLSID_COUNTER, 1, VUX_IID_ASSET, 1},
    {TEST_CLSID_COUNTER, 1, VUX_IID_PERSIST, 1},
};

enum { kNew, kForget, kAdd, kValue, kLabel, kMade, kEcho, kFail, kTotal };

typedef struct Counter {
  int32_t count;
  int32_t shared; /* 1 once a global or plug-in level handler ran on it */
} Counter;

static int32_t g_made, g_total;

static Counter* data_of(void* iface) { return (Counter*)VUX_INSTANCE_DATA((VuxClassInstance*)((KitObject*)iface)->owner); }

static VuxHostValues* values_of(void* iface) {
  VuxClassInstance* inst = (VuxClassInstance*)((KitObject*)iface)->owner;
  const VuxGuid iid = VUX_IID_HOST_VALUES;
  void* out = NULL;
  if (VUX_QUERY(inst->callback, &iid, &out) != VUX_OK) return NULL;
  return (VuxHostValues*)out;
}

static void note(const char* what, long a) {
  char line[128];
  snprintf(line, sizeof line, "%s %ld", what, a);
  kit_log("%s", line);
}

static int32_t int_arg(VuxHostValues* v, VuxScriptCall* c, int i) {
  int32_t n = 0;
  if (i < c->count) v->ops->ToInteger(v, &c->args[i], &n);
  return n;
}

static VuxResult call(VuxScripting* self, VuxScriptCall* c) {
  VuxHostValues* v = values_of(self);
  Counter* me = data_of(self);
  char text[200];
  VuxResult r = VUX_OK;
  if (!v) return VUX_E_BAD_STATE;
  if (c->method >= kMade) me->shared = 1;
  switch (c->method) {
    case kNew:
      me->count = int_arg(v, c, 1);
      ++g_made;
      note("new", (long)me->count);
      break;
    case kForget: note("forget", (long)me->count); break;
    case kAdd:
      me->count += int_arg(v, c, 1);
      g_total = me->count;
      note("add ->", (long)me->count);
      v->ops->IntegerToValue(v, me->count, &c->result);
      break;
    case kValue: v->ops->IntegerToValue(v, me->count, &c->result); break;
    case kLabel: {
      char given[100] = "";
      if (c->count > 1) v->ops->StringToBuffer(v, &c->args[1], given, (int32_t)sizeof given);
      snprintf(text, sizeof text, "%s %d", given, (int)me->count);
      v->ops->TextToValue(v, text, &c->result);
      break;
    }
    case kMade: v->ops->IntegerToValue(v, g_made, &c->result); break;
    case kEcho: {
      char first[100] = "";
      if (c->count > 0) v->ops->StringToBuffer(v, &c->args[0], first, (int32_t)sizeof first);
      snprintf(text, sizeof text, "%d:%s", (int)c->count, first);
      v->ops->TextToValue(v, text, &c->result);
      break;
    }
    case kFail:
      v->ops->IntegerToValue(v, 99, &c->result); /* an answer the player must drop */
      r = VUX_E_NOT_IMPLEMENTED;
      break;
    case kTotal: v->ops->IntegerToValue(v, g_total, &c->result); break;
    default: r = VUX_E_NOT_FOUND;
  }
  VUX_RELEASE(v);
  return r;
}
static const VuxScriptingOps kScripting = {kit_query, kit_addref, kit_release, call};

/* Persistence: {shared, value}: an object saves its count, the shared instance the count of
 * objects made. */
static VuxResult p_size(VuxPersist* self, int32_t* out) {
  (void)self;
  *out = 8;
  return VUX_OK;
}
static VuxResult p_save(VuxPersist* self, VuxStream* s) {
  Counter* me = data_of(self);
  int32_t rec[2];
  uint32_t done = 0;
  rec[0] = me->shared;
  rec[1] = me->shared ? g_made : me->count;
  note(me->shared ? "save shared" : "save", (long)rec[1]);
  return s->ops->Write(s, rec, 8, &done);
}
static VuxResult p_load(VuxPersist* self, VuxStream* s) {
  Counter* me = data_of(self);
  int32_t rec[2] = {0, 0};
  uint32_t done = 0;
  VuxResult r = s->ops->Read(s, rec, 8, &done);
  if (r != VUX_OK || done != 8) return r ? r : VUX_E_END_OF_FILE;
  me->shared = rec[0] != 0;
  if (me->shared)
    g_made = rec[1];
  else
    me->count = rec[1];
  note(me->shared ? "load shared" : "load", (long)rec[1]);
  return VUX_OK;
}
static const VuxPersistOps kPersist = {kit_query, kit_addref, kit_release, p_size, p_save, p_load};

static VuxResult do_register(VuxRegister* self, VuxRegistryCache* registry, VuxDictionary* plugin) {
  const VuxGuid c = TEST_CLSID_COUNTER, iid = VUX_IID_SCRIPTING;
  VuxDictionary* reg = NULL;
  (void)self;
  if (registry->ops->AddRegistration(registry, plugin, &c, &iid, &reg) != VUX_OK) return VUX_E_BAD_STATE;
  if (reg->ops->Put(reg, VUX_KIND_TEXT, kTable, 0, "msgTable") != VUX_OK) return VUX_E_BAD_STATE;
#if !defined(SCRIPTING_TWIN) && !defined(SCRIPTING_SAME_NAME) && !defined(SCRIPTING_NO_NEW)
  {
    /* An asset type too, without a display name: the installed list shows "???" for it. */
    const VuxGuid asset = VUX_IID_ASSET;
    const int32_t actor = 1;
    if (registry->ops->AddRegistration(registry, plugin, &c, &asset, &reg) != VUX_OK) return VUX_E_BAD_STATE;
    reg->ops->Put(reg, VUX_KIND_INT, &actor, 4, "actorType");
    reg->ops->Put(reg, VUX_KIND_TEXT, "CounterSprite", 0, "symbolString");
  }
#endif
  return VUX_OK;
}
static const VuxRegisterOps kRegister = {kit_query, kit_addref, kit_release, do_register};

static VuxResult init(VuxClassInstance* inst) {
  Counter* me = (Counter*)VUX_INSTANCE_DATA(inst);
  me->count = 0;
  me->shared = 0;
  return VUX_OK;
}
static void term(VuxClassInstance* inst) { (void)inst; }

KIT_NO_CLASS_OBJECTS
KIT_CLASS_FORM(sizeof(Counter), init, term)
VuxResult DllGetInterface(VuxUnknown* inst, const VuxGuid* clsid, const VuxGuid* iid, void** out) {
  const VuxGuid reg = VUX_IID_REGISTER, scripting = VUX_IID_SCRIPTING, persist = VUX_IID_PERSIST;
  (void)clsid;
  if (kit_guid_eq(iid, &reg)) return kit_object(inst, &kRegister, 0, out);
  if (kit_guid_eq(iid, &scripting)) return kit_object(inst, &kScripting, 0, out);
  if (kit_guid_eq(iid, &persist)) return kit_object(inst, &kPersist, 0, out);
  *out = NULL;
  return VUX_E_NO_INTERFACE;
}
VuxResult DllCanUnloadNow(void) { return VUX_OK; }
KIT_CLASS_INFO(kRecords)
