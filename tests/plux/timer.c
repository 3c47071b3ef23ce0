/* A timer event sender: once a piece is open it sends three "Tick" events (arguments Count and
 * Label, a reply asked for with the count as reference), one every timed notification of about
 * 100 ms; a reply it gets is sent back to the piece at the next notification as a "Replied"
 * event carrying the value. */
#include "kit.h"

#define TEST_CLSID_TIMER VUX_GUID_INIT(0x7E579000, 0x0001, 0x0001, 1, 2, 3, 4, 5, 6, 7, 8)

static const VuxClassInfo kRecords[] = {
    {TEST_CLSID_TIMER, 1, VUX_IID_CLASS_FACTORY, 1},
    {TEST_CLSID_TIMER, 1, VUX_IID_START_NOTIFY, 1},
    {TEST_CLSID_TIMER, 1, VUX_IID_REGISTER, 1},
    {TEST_CLSID_TIMER, 1, VUX_IID_EVENT_SENDER, 1},
};

static VuxClassInstance* g_inst;
static int32_t g_sent;
static int32_t g_reply, g_replied; /* the reply, sent back at the next notification */
static const int32_t kInterval = 6; /* 16 ms units */

static void* ask(VuxGuid iid) {
  void* out = NULL;
  if (!g_inst || VUX_QUERY(g_inst->callback, &iid, &out) != VUX_OK) return NULL;
  return out;
}

/* Sends one event with up to two arguments (an integer and a text, or a value as it came). */
static void post(const char* event, int32_t n, const char* label, const VuxValue* as_is, int reply) {
  VuxHostPieceEntry* e = (VuxHostPieceEntry*)ask((VuxGuid)VUX_IID_HOST_PIECE_ENTRY);
  VuxHostValues* v = (VuxHostValues*)ask((VuxGuid)VUX_IID_HOST_VALUES);
  VuxPieceAccess* pa = NULL;
  if (e && v && e->ops->NewPieceAccess(e, &pa) == VUX_OK && pa) {
    VuxValue args[2];
    int32_t sym = 0, count = 1;
    v->ops->SymbolFromText(v, event, &sym);
    if (as_is) {
      args[0] = *as_is;
    } else {
      v->ops->IntegerToValue(v, n, &args[0]);
      v->ops->TextToValue(v, label, &args[1]);
      count = 2;
    }
    if (reply)
      pa->ops->PostEventWithReply(pa, sym, (VuxUnknown*)g_inst, count, args, n);
    else
      pa->ops->PostEvent(pa, sym, (VuxUnknown*)g_inst, count, args);
    if (!as_is) v->ops->ValueRelease(v, &args[1]);
    VUX_RELEASE(pa);
  }
  if (v) VUX_RELEASE(v);
  if (e) VUX_RELEASE(e);
}

static VuxResult notified(VuxNotifyClient* self, const VuxGuid* kind, void* argument, intptr_t user) {
  char label[32];
  (void)self;
  (void)kind;
  (void)argument;
  (void)user;
  if (g_replied == 1) {
    VuxHostValues* v = (VuxHostValues*)ask((VuxGuid)VUX_IID_HOST_VALUES);
    if (v) {
      VuxValue back;
      v->ops->IntegerToValue(v, g_reply, &back);
      g_replied = 2;
      post("Replied", 0, NULL, &back, 0);
      VUX_RELEASE(v);
    }
    return VUX_OK;
  }
  if (g_sent >= 3) return VUX_OK;
  VuxHostPieceEntry* e = (VuxHostPieceEntry*)ask((VuxGuid)VUX_IID_HOST_PIECE_ENTRY);
  VuxPieceAccess* pa = NULL;
  int open = e && e->ops->NewPieceAccess(e, &pa) == VUX_OK && pa;
  if (pa) VUX_RELEASE(pa);
  if (e) VUX_RELEASE(e);
  if (!open) return VUX_OK; /* no piece yet */
  ++g_sent;
  snprintf(label, sizeof label, "tick %d", (int)g_sent);
  post("Tick", g_sent, label, NULL, 1);
  return VUX_OK;
}
static const VuxNotifyClientOps kClient = {kit_query, kit_addref, kit_release, notified};

/* The event-sender interface: its name, its event table and the piece's replies. */
static VuxResult sender_name(VuxEventSender* self, char* buffer, int32_t size) {
  (void)self;
  snprintf(buffer, (size_t)size, "Timer");
  return VUX_OK;
}
static VuxResult sender_table(VuxEventSender* self, char* buffer, int32_t size) {
  (void)self;
  snprintf(buffer, (size_t)size, "-- the timer's events\r\nTick Count, string Label -- one tick\r\nReplied value\r\n");
  return VUX_OK;
}
static VuxResult sender_reply(VuxEventSender* self, int32_t event, const VuxValue* value, intptr_t reference) {
  VuxHostValues* v = (VuxHostValues*)ask((VuxGuid)VUX_IID_HOST_VALUES);
  (void)self;
  (void)event;
  (void)reference;
  if (v) {
    v->ops->ToInteger(v, value, &g_reply);
    g_replied = 1;
    VUX_RELEASE(v);
  }
  return VUX_OK;
}
static const VuxEventSenderOps kSender = {kit_query, kit_addref, kit_release, sender_name, sender_table, sender_reply};

static VuxResult started(VuxNotifyOnce* self) {
  VuxClassInstance* inst = (VuxClassInstance*)((KitObject*)self)->owner;
  g_inst = inst; /* kept alive by the notify client, which holds it */
  kit_notify_timed((VuxHostNotifier*)ask((VuxGuid)VUX_IID_HOST_NOTIFIER), (VuxUnknown*)inst, &kClient, &kInterval);
  return VUX_OK;
}
static const VuxNotifyOnceOps kStart = {kit_query, kit_addref, kit_release, started};

KIT_REGISTER_START(TEST_CLSID_TIMER)

KIT_NO_CLASS_OBJECTS
KIT_PLAIN_CLASS_FORM
KIT_START_AND_SENDER_INTERFACES
VuxResult DllCanUnloadNow(void) { return VUX_OK; }
KIT_CLASS_INFO(kRecords)
