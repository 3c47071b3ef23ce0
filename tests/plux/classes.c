/* A plug-in with several classes and versions: class A in versions 1 and 2 (the newer sweeps the
 * older), class B without versions, an interface every class answers, a class that registers
 * the others' attributes, and a class that answers the start and stop notifications. */
#include "kit.h"

/* The host sees this plug-in through the records below, which pair each class and version with an
   interface it answers. For a class it makes, DllGetClassForm hands over the size, init and term,
   and DllGetInterface then picks a constant operation table by interface id. The ping replies
   differ, so a caller can tell which table answered. init and term keep the live count that
   DllCanUnloadNow goes by. */
static const VuxClassInfo kRecords[] = {
    {TEST_CLSID_A, 1, VUX_IID_CLASS_FACTORY, 1},
    {TEST_CLSID_A, 1, TEST_IID_PING, 1},
    {TEST_CLSID_A, 2, VUX_IID_CLASS_FACTORY, 1},
    {TEST_CLSID_A, 2, TEST_IID_PING, 1},
    {TEST_CLSID_B, 0, VUX_IID_CLASS_FACTORY, 0},
    {TEST_CLSID_B, 0, TEST_IID_PING, 0},
    {VUX_CLSID_ANY_CLASS, 0, TEST_IID_ANY, 0},
    {TEST_CLSID_REG, 1, VUX_IID_CLASS_FACTORY, 1},
    {TEST_CLSID_REG, 1, VUX_IID_REGISTER, 1},
    {TEST_CLSID_START, 1, VUX_IID_CLASS_FACTORY, 1},
    {TEST_CLSID_START, 1, VUX_IID_START_NOTIFY, 1},
    {TEST_CLSID_START, 1, VUX_IID_STOP_NOTIFY, 1},
};

/* Goes up on each registration attempt, including one that then fails. */
VUX_EXPORT int32_t plux_test_register_calls = 0;
VUX_EXPORT int32_t plux_test_live_instances = 0;

/* Class A answers x + 1, so 5 gives 6; ping_b gives 7 for the same input. */
static int32_t ping_a(TestPing* self, int32_t x) {
  (void)self;
  return x + 1;
}
static int32_t ping_b(TestPing* self, int32_t x) {
  (void)self;
  return x + 2;
}
static const TestPingOps kPingA = {kit_query, kit_addref, kit_release, ping_a};
static const TestPingOps kPingB = {kit_query, kit_addref, kit_release, ping_b};
/* Shares ping_b, so this interface adds 2 even on an instance of class A. */
static const TestPingOps kAny = {kit_query, kit_addref, kit_release, ping_b};

/* Stops at the first refusal and leaves earlier registrations in place. reg is overwritten by each
   AddRegistration, so the display name has to be put before the next one is added. */
static VuxResult do_register(VuxRegister* self, VuxRegistryCache* registry, VuxDictionary* plugin) {
  (void)self;
  VuxDictionary* reg = NULL;
  const VuxGuid a = TEST_CLSID_A, ping = TEST_IID_PING, start = TEST_CLSID_START;
  const VuxGuid start_iid = VUX_IID_START_NOTIFY, stop_iid = VUX_IID_STOP_NOTIFY;
  ++plux_test_register_calls;
  kit_log("register %s", "classes");
  if (registry->ops->AddRegistration(registry, plugin, &a, &ping, &reg)) return VUX_E_BAD_STATE;
  reg->ops->Put(reg, VUX_KIND_TEXT, "Test class A", 0, "displayNameString");
  if (registry->ops->AddRegistration(registry, plugin, &start, &start_iid, &reg)) return VUX_E_BAD_STATE;
  if (registry->ops->AddRegistration(registry, plugin, &start, &stop_iid, &reg)) return VUX_E_BAD_STATE;
  return VUX_OK;
}
static const VuxRegisterOps kRegister = {kit_query, kit_addref, kit_release, do_register};

static VuxResult started(VuxNotifyOnce* self) {
  (void)self;
  kit_log("notified %s", "start");
  return VUX_OK;
}
static VuxResult stopped(VuxNotifyOnce* self) {
  (void)self;
  kit_log("notified %s", "stop");
  return VUX_OK;
}
static const VuxNotifyOnceOps kStart = {kit_query, kit_addref, kit_release, started};
static const VuxNotifyOnceOps kStop = {kit_query, kit_addref, kit_release, stopped};

static VuxResult init(VuxClassInstance* inst) {
  (void)inst;
  ++plux_test_live_instances;
  return VUX_OK;
}
static void term(VuxClassInstance* inst) {
  (void)inst;
  --plux_test_live_instances;
}

KIT_NO_CLASS_OBJECTS

VuxResult DllGetClassForm(const VuxGuid* clsid, uint32_t* size, VuxInitFn* i, VuxTermFn* t) {
  /* The version is not passed in, so versions 1 and 2 of class A get the same form. An unknown
     class leaves the outputs unwritten. */
  const VuxGuid a = TEST_CLSID_A, b = TEST_CLSID_B, r = TEST_CLSID_REG, s = TEST_CLSID_START;
  if (!kit_guid_eq(clsid, &a) && !kit_guid_eq(clsid, &b) && !kit_guid_eq(clsid, &r) && !kit_guid_eq(clsid, &s))
    return VUX_E_NO_CLASS;
  *size = (uint32_t)sizeof(VuxClassInstance) + 16;
  *i = init;
  *t = term;
  return VUX_OK;
}

VuxResult DllGetInterface(VuxUnknown* inst, const VuxGuid* clsid, const VuxGuid* iid, void** out) {
  const VuxGuid a = TEST_CLSID_A, ping = TEST_IID_PING, any = TEST_IID_ANY, reg = VUX_IID_REGISTER;
  const VuxGuid start = VUX_IID_START_NOTIFY, stop = VUX_IID_STOP_NOTIFY;
  /* Only class A is told apart; a ping on another class id gets the x + 2 table. */
  if (kit_guid_eq(iid, &ping)) return kit_object(inst, kit_guid_eq(clsid, &a) ? (const void*)&kPingA : &kPingB, 0, out);
  if (kit_guid_eq(iid, &any)) return kit_object(inst, &kAny, 0, out);
  if (kit_guid_eq(iid, &reg)) return kit_object(inst, &kRegister, 0, out);
  if (kit_guid_eq(iid, &start)) return kit_object(inst, &kStart, 0, out);
  if (kit_guid_eq(iid, &stop)) return kit_object(inst, &kStop, 0, out);
  *out = NULL;
  return VUX_E_NO_INTERFACE;
}

/* Relies on init and term running in pairs: one instance without its term keeps the answer at
   busy. */
VuxResult DllCanUnloadNow(void) { return plux_test_live_instances ? VUX_E_BUSY : VUX_OK; }

KIT_CLASS_INFO(kRecords)

/* For the benchmark: a direct call of an empty function, and a call of the host callback's empty
 * operation, each n times. */
__attribute__((noinline)) static VuxResult empty_op(VuxCallback* cb, void* a, void* b) {
  /* Emits no instruction, but claims to use the arguments and touch memory, so the compiler cannot
     treat the call as free of effects and drop it. */
  __asm__ volatile("" : : "r"(cb), "r"(a), "r"(b) : "memory");
  return VUX_OK;
}
VUX_EXPORT int32_t plux_test_direct_loop(VuxCallback* cb, int32_t n) {
  /* The volatile pointer is read again on each turn, which keeps the call indirect and stops the
     compiler from binding it to empty_op. */
  VuxResult (*volatile fn)(VuxCallback*, void*, void*) = empty_op;
  int32_t s = 0;
  for (int32_t i = 0; i < n; ++i) s += fn(cb, NULL, NULL);
  return s;
}
/* Loads the operation through cb->ops, so cb must be valid once n is above 0. The result codes are
   summed and returned so that they count as used; n of 0 or less gives 0. */
VUX_EXPORT int32_t plux_test_slot_loop(VuxCallback* cb, int32_t n) {
  int32_t s = 0;
  for (int32_t i = 0; i < n; ++i) s += cb->ops->Reserved(cb, NULL, NULL);
  return s;
}
