/* Shared pieces of the test plug-ins: identifiers of the test interfaces, a class-form instance
 * with a ping interface, and a log file (named by Q5W_PLUX_TEST_LOG) where the plug-ins write what
 * the host asked of them, one line each. */
#ifndef Q5W_TEST_PLUX_KIT_H
#define Q5W_TEST_PLUX_KIT_H

#define Q5W_PLUX_DECLARE_EXPORTS
#include <q5w/plux.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Ping(x) answers x + 1 (x + 100 for the version-2 class). */
typedef struct TestPing TestPing;
typedef struct TestPingOps {
  VUX_UNKNOWN_SLOTS(TestPing);
  int32_t (*Ping)(TestPing* self, int32_t x);
} TestPingOps;
struct TestPing {
  const TestPingOps* ops;
};

#define TEST_IID_PING VUX_GUID_INIT(0x7E570001, 0x0001, 0x0001, 1, 2, 3, 4, 5, 6, 7, 8)
#define TEST_IID_ANY VUX_GUID_INIT(0x7E570002, 0x0001, 0x0001, 1, 2, 3, 4, 5, 6, 7, 8)
#define TEST_CLSID_A VUX_GUID_INIT(0x7E571000, 0x0001, 0x0001, 1, 2, 3, 4, 5, 6, 7, 8)
#define TEST_CLSID_B VUX_GUID_INIT(0x7E572000, 0x0001, 0x0001, 1, 2, 3, 4, 5, 6, 7, 8)
#define TEST_CLSID_REG VUX_GUID_INIT(0x7E573000, 0x0001, 0x0001, 1, 2, 3, 4, 5, 6, 7, 8)
#define TEST_CLSID_START VUX_GUID_INIT(0x7E574000, 0x0001, 0x0001, 1, 2, 3, 4, 5, 6, 7, 8)
#define TEST_CLSID_REFUSED VUX_GUID_INIT(0x7E575000, 0x0001, 0x0001, 1, 2, 3, 4, 5, 6, 7, 8)
#define TEST_CLSID_BADREG VUX_GUID_INIT(0x7E576000, 0x0001, 0x0001, 1, 2, 3, 4, 5, 6, 7, 8)
#define TEST_CLSID_REFUSED_REG VUX_GUID_INIT(0x7E578000, 0x0001, 0x0001, 1, 2, 3, 4, 5, 6, 7, 8)
#define TEST_CLSID_SERVICES VUX_GUID_INIT(0x7E577000, 0x0001, 0x0001, 1, 2, 3, 4, 5, 6, 7, 8)

static inline int kit_guid_eq(const VuxGuid* a, const VuxGuid* b) { return memcmp(a, b, sizeof *a) == 0; }

static inline void kit_log(const char* fmt, const char* what) {
  const char* path = getenv("Q5W_PLUX_TEST_LOG");
  if (!path || !*path) return;
  FILE* f = fopen(path, "a");
  if (!f) return;
  fprintf(f, fmt, what);
  fputc('\n', f);
  fclose(f);
}

/* A class-info table from an array of records (the end record is added). */
static inline VuxResult kit_class_info(VuxAllocator* a, const VuxClassInfo* recs, int n, VuxClassInfo** out) {
  VuxClassInfo* t = (VuxClassInfo*)a->ops->Alloc(a, (uint32_t)((n + 1) * sizeof(VuxClassInfo)));
  if (!t) return VUX_E_NO_MEMORY;
  memcpy(t, recs, (size_t)n * sizeof(VuxClassInfo));
  memset(&t[n], 0, sizeof t[n]);
  *out = t;
  return VUX_OK;
}

/* An interface object of an instance: table, owning instance, count. */
typedef struct KitObject {
  const void* ops;
  VuxUnknown* owner;
  int32_t refs;
  int32_t value;
} KitObject;

static inline VuxResult kit_query(VuxUnknown* self, const VuxGuid* iid, void** out) {
  KitObject* o = (KitObject*)self;
  return VUX_QUERY(o->owner, iid, out);
}
static inline uint32_t kit_addref(VuxUnknown* self) { return (uint32_t)++((KitObject*)self)->refs; }
static inline uint32_t kit_release(VuxUnknown* self) {
  KitObject* o = (KitObject*)self;
  int32_t n = --o->refs;
  if (n == 0) {
    VuxUnknown* owner = o->owner;
    free(o);
    VUX_RELEASE(owner);
  }
  return (uint32_t)n;
}

/* Makes an interface object with the given table over an instance (one reference on it). */
static inline VuxResult kit_object(VuxUnknown* owner, const void* ops, int32_t value, void** out) {
  KitObject* o = (KitObject*)calloc(1, sizeof *o);
  if (!o) return VUX_E_NO_MEMORY;
  o->ops = ops;
  o->owner = owner;
  o->refs = 1;
  o->value = value;
  VUX_ADDREF(owner);
  *out = o;
  return VUX_OK;
}

/* Every class is built from its class form: no class factories. */
#define KIT_NO_CLASS_OBJECTS                                                       \
  VuxResult DllGetClassObject(const VuxGuid* clsid, const VuxGuid* iid, void** out) { \
    (void)clsid;                                                                   \
    (void)iid;                                                                     \
    *out = NULL;                                                                   \
    return VUX_E_NO_CLASS;                                                         \
  }

/* The class form of a plug-in whose instances are the header alone and need no set-up. */
static inline VuxResult kit_plain_init(VuxClassInstance* inst) {
  (void)inst;
  return VUX_OK;
}
static inline void kit_plain_term(VuxClassInstance* inst) { (void)inst; }
/* The class form of a plug-in whose instances carry DATA_SIZE bytes of their own after the
 * header, set up by INIT and taken down by TERM. */
#define KIT_CLASS_FORM(DATA_SIZE, INIT, TERM)                                                    \
  VuxResult DllGetClassForm(const VuxGuid* clsid, uint32_t* size, VuxInitFn* i, VuxTermFn* t) { \
    (void)clsid;                                                                                 \
    *size = (uint32_t)(sizeof(VuxClassInstance) + (DATA_SIZE));                                  \
    *i = INIT;                                                                                   \
    *t = TERM;                                                                                   \
    return VUX_OK;                                                                               \
  }
#define KIT_PLAIN_CLASS_FORM KIT_CLASS_FORM(0, kit_plain_init, kit_plain_term)

/* The plug-in's class-info entry point, answering the table RECORDS (an array). */
#define KIT_CLASS_INFO(RECORDS)                                                  \
  VuxResult DllGetClassInfo(VuxAllocator* a, VuxClassInfo** out) {               \
    return kit_class_info(a, RECORDS, (int)(sizeof RECORDS / sizeof RECORDS[0]), out); \
  }

/* Self-registration of one class for the start notification. */
#define KIT_REGISTER_START(CLSID)                                                                  \
  static VuxResult do_register(VuxRegister* self, VuxRegistryCache* registry, VuxDictionary* plugin) { \
    const VuxGuid c = CLSID, iid = VUX_IID_START_NOTIFY;                                           \
    VuxDictionary* reg = NULL;                                                                     \
    (void)self;                                                                                    \
    return registry->ops->AddRegistration(registry, plugin, &c, &iid, &reg);                       \
  }                                                                                                \
  static const VuxRegisterOps kRegister = {kit_query, kit_addref, kit_release, do_register};

/* Makes a notify client of `client_ops` for `owner` and registers it with the host's notifier `n`
 * for timed notifications every *interval (16 ms units); the notifier keeps its own reference to
 * the client. `n` (which may be null) is released. */
static inline void kit_notify_timed(VuxHostNotifier* n, VuxUnknown* owner, const void* client_ops,
                                    const int32_t* interval) {
  void* client = NULL;
  if (n && kit_object(owner, client_ops, 0, &client) == VUX_OK) {
    const VuxGuid timed = VUX_NOTIFY_TIMED;
    n->ops->Register(n, (VuxNotifyClient*)client, &timed, interval, 0);
    VUX_RELEASE((VuxUnknown*)client);
  }
  if (n) VUX_RELEASE(n);
}

/* DllGetInterface of a plug-in that starts with the host and sends events: its start notification
 * (kStart), its self-registration (kRegister, from KIT_REGISTER_START) and its event sender
 * (kSender). */
#define KIT_START_AND_SENDER_INTERFACES                                                             \
  VuxResult DllGetInterface(VuxUnknown* inst, const VuxGuid* clsid, const VuxGuid* iid, void** out) { \
    const VuxGuid start = VUX_IID_START_NOTIFY, reg = VUX_IID_REGISTER, sender = VUX_IID_EVENT_SENDER; \
    (void)clsid;                                                                                    \
    if (kit_guid_eq(iid, &start)) return kit_object(inst, &kStart, 0, out);                         \
    if (kit_guid_eq(iid, &reg)) return kit_object(inst, &kRegister, 0, out);                        \
    if (kit_guid_eq(iid, &sender)) return kit_object(inst, &kSender, 0, out);                       \
    *out = NULL;                                                                                    \
    return VUX_E_NO_INTERFACE;                                                                      \
  }

#endif
