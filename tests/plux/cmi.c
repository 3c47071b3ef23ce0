/* A course-management plug-in, "CourseSystem": it serves the 56 course-management operations as
 * global handlers, the first 28 under their "CMI" names and the others under their "KS" names,
 * answers from a small made-up course, and writes every operation it is given (its name and
 * arguments) to the test log. The Login password is never written: the log says whether it was
 * the expected one. NewLesson with a negative lesson fails, as a handler that refuses a call.
 * GetData answers 1500 digits ("0123456789" over and over), and GetObjID answers ids of 300
 * characters while Q5W_CMI_LONG_IDS is set, longer than the player keeps. */
#include "kit.h"

/* One list, kOps, drives this plug-in. do_register publishes the message table that table() builds
   from it, and the host later calls call() with the number of an entry in that table. call() turns
   the number back into an index of kOps, logs the operation with its arguments, and then answers
   from a switch. The order of kOps, the table's lines and the case numbers therefore have to
   change together. */
#define TEST_CLSID_CMI VUX_GUID_INIT(0x7E57B000, 0x0001, 0x0001, 1, 2, 3, 4, 5, 6, 7, 8)

static const VuxClassInfo kRecords[] = {
    {TEST_CLSID_CMI, 1, VUX_IID_CLASS_FACTORY, 1},
    {TEST_CLSID_CMI, 1, VUX_IID_REGISTER, 1},
    {TEST_CLSID_CMI, 1, VUX_IID_SCRIPTING, 1},
    {TEST_CLSID_CMI, 1, VUX_IID_ASSET, 1},
};

/* The operations in their order, with their argument letters (S text, L integer). */
static const struct {
  const char* name;
  /* One letter per argument: table() turns it into a declared type, and call() uses it to choose
     how the argument is read for the log. */
  const char* args;
} kOps[] = {
    {"GetUserID", ""},          {"GetUserName", ""},         {"GetLocation", ""},         {"GetStatus", ""},
    {"GetScore", ""},           {"GetAttempt", ""},          {"GetData", ""},             {"GetConfig", ""},
    {"GetPath", ""},            {"GetTime", ""},             {"IsCompleted", ""},         {"IsStarted", ""},
    {"SetLocation", "S"},       {"SetStatus", "S"},          {"SetScore", "L"},           {"SetData", "S"},
    {"SetTime", "L"},           {"SetCompleted", ""},        {"SetStarted", ""},          {"ReadComplete", ""},
    {"IsPassed", ""},           {"IsFailed", ""},            {"GetCourseID", ""},         {"GetObjCount", ""},
    {"GetObjID", "L"},          {"GetObjScore", "L"},        {"GetObjStatus", "L"},       {"IsObjCompleted", "L"},
    {"IsObjStarted", "L"},      {"IsObjPassed", "L"},        {"IsObjFailed", "L"},        {"GetAttemptScore", "L"},
    {"GetAttemptStatus", "L"},  {"IsAttemptCompleted", "L"}, {"IsAttemptStarted", "L"},  {"IsAttemptPassed", "L"},
    {"IsAttemptFailed", "L"},   {"GetMasteryScore", ""},     {"GetCustomField", "SS"},    {"GetDemographics", "S"},
    {"SetPassed", ""},          {"SetFailed", ""},           {"SetTimedOut", ""},         {"SetLoggedOut", ""},
    {"SetObj", "LSLSLLLL"},     {"AddComment", "LS"},        {"AddInteraction", "SSSSSSSSSS"},
    {"AddInteractionEx", "SSSSSSSSSSS"},                     {"SetCustomField", "SSS"},   {"NewLesson", "L"},
    {"Initialize", ""},         {"Finish", ""},              {"Flush", ""},               {"Login", "SSSS"},
    {"Logout", ""},             {"GetLastError", ""},
};
/* The cast keeps comparisons with the signed index op signed. */
#define OPS ((int)(sizeof kOps / sizeof kOps[0]))

/* Has to hold the whole table with its terminator, since the appends in table() count on the room.
   It starts as zeros, and an empty first byte means not built yet. */
static char g_table[8192];

/* Builds the text on the first call and returns the same buffer afterwards. Index 24 gives
   "*CMIGetObjID integer a0", and index 38 gives "*KSGetCustomField string a0 string a1". */
static const char* table(void) {
  if (!g_table[0]) {
    size_t at = (size_t)snprintf(g_table, sizeof g_table, "plux CourseSystem -- course management for the tests\r\nnew me\r\n");
    for (int i = 0; i < OPS; ++i) {
      at += (size_t)snprintf(g_table + at, sizeof g_table - at, "*%s%s", i < 28 ? "CMI" : "KS", kOps[i].name);
      for (const char* a = kOps[i].args; *a; ++a)
        at += (size_t)snprintf(g_table + at, sizeof g_table - at, " %s a%d", *a == 'S' ? "string" : "integer", (int)(a - kOps[i].args));
      at += (size_t)snprintf(g_table + at, sizeof g_table - at, "\r\n");
    }
  }
  return g_table;
}

/* Goes from the interface object to its owning instance and asks that instance's host callback for
   the value operations. The result is NULL when the host refuses; otherwise the caller has to
   release it. */
static VuxHostValues* values_of(void* iface) {
  VuxClassInstance* inst = (VuxClassInstance*)((KitObject*)iface)->owner;
  const VuxGuid iid = VUX_IID_HOST_VALUES;
  void* out = NULL;
  if (VUX_QUERY(inst->callback, &iid, &out) != VUX_OK) return NULL;
  return (VuxHostValues*)out;
}

/* A missing argument reads as 0. */
static int32_t int_arg(VuxHostValues* v, VuxScriptCall* c, int i) {
  int32_t n = 0;
  if (i < c->count) v->ops->ToInteger(v, &c->args[i], &n);
  return n;
}
/* The buffer is emptied first, so a missing argument reads as an empty text; size must be at least
   1. */
static void text_arg(VuxHostValues* v, VuxScriptCall* c, int i, char* out, int32_t size) {
  out[0] = 0;
  if (i < c->count) v->ops->StringToBuffer(v, &c->args[i], out, size);
}

/* Every return after the value operations are obtained has to release them first, the refusals
   included. */
static VuxResult call(VuxScripting* self, VuxScriptCall* c) {
  VuxHostValues* v = values_of(self);
  char line[2048], text[512];
  size_t at;
  int op = c->method - 1; /* "new" is entry 0 */
  int32_t n;
  if (!v) return VUX_E_BAD_STATE;
  /* Creation comes in as method 0, so op is -1: it succeeds here with no log line and no result,
     as does a number past the list. */
  if (op < 0 || op >= OPS) {
    VUX_RELEASE(v);
    return VUX_OK;
  }
  /* Read up front for the refusal check and the numbered answers below; operations whose first
     argument is a text do not use it. */
  n = int_arg(v, c, 0);
  /* What it was given. */
  at = (size_t)snprintf(line, sizeof line, "%s", kOps[op].name);
  /* Index 53 is Login. It has a branch of its own so that the general loop never prints its second
     argument; its third and fourth are not logged. */
  if (op == 53) {
    char user[100], password[100];
    text_arg(v, c, 0, user, (int32_t)sizeof user);
    text_arg(v, c, 1, password, (int32_t)sizeof password);
    snprintf(line + at, sizeof line - at, " %s, password %s", user, strcmp(password, "s3cret") == 0 ? "right" : "wrong");
  } else {
    /* snprintf returns the length it wanted, not what fitted, so at can pass the end of line. The
       test on at then ends the loop before sizeof line - at could wrap round. */
    for (int i = 0; i < c->count && at < sizeof line; ++i) {
      if (kOps[op].args[i] == 'S') {
        text_arg(v, c, i, text, (int32_t)sizeof text);
        /* The interaction record's date and time change from run to run: their form is logged. */
        if (op == 46 && i < 2) {
          int a, b, d;
          char end;
          /* The trailing %c catches leftovers, so a count of 3 means three numbers and nothing
             more. "03/09/24" is masked, while "1/2/2024", also 8 characters, leaves a "2" for %c,
             counts 4 and is logged as it is. */
          const char* sep = i == 0 ? "%2d/%2d/%2d%c" : "%2d:%2d:%2d%c";
          if (strlen(text) == 8 && sscanf(text, sep, &a, &b, &d, &end) == 3) snprintf(text, sizeof text, i == 0 ? "dd/mm/yy" : "hh:mm:ss");
        }
        at += (size_t)snprintf(line + at, sizeof line - at, "%s\"%s\"", i ? ", " : " ", text);
      } else {
        at += (size_t)snprintf(line + at, sizeof line - at, "%s%d", i ? ", " : " ", (int)int_arg(v, c, i));
      }
    }
  }
  /* Logged before the refusal below, so a refused NewLesson still shows in the log. */
  kit_log("%s", line);
  /* op + 1 is the method number, so 50 is NewLesson at index 49. */
  if (op + 1 == 50 && n < 0) {
    VUX_RELEASE(v);
    return VUX_E_BAD_STATE;
  }
  /* The answers of the made-up course. */
  switch (op + 1) {
    /* Cases are method numbers, one above the index in kOps: case 25 is kOps[24], GetObjID. */
    case 1: v->ops->TextToValue(v, "u-0042", &c->result); break;
    case 2: v->ops->TextToValue(v, "Ada Lovelace", &c->result); break;
    case 4: v->ops->TextToValue(v, "incomplete", &c->result); break;
    case 5: v->ops->TextToValue(v, "85", &c->result); break; /* a number as a text */
    case 6: v->ops->IntegerToValue(v, 2, &c->result); break;
    case 11: case 21: v->ops->IntegerToValue(v, 1, &c->result); break;
    case 23: v->ops->IntegerToValue(v, 17, &c->result); break; /* a text asked, a number given */
    case 24: v->ops->IntegerToValue(v, 2, &c->result); break;
    case 7: {
      static char data[1501];
      /* Fills 1500 of the 1501 bytes; the last stays 0 because the array is static, and ends the
         text. */
      for (int i = 0; i < 1500; ++i) data[i] = (char)('0' + i % 10);
      v->ops->TextToValue(v, data, &c->result);
      break;
    }
    case 25:
      snprintf(text, sizeof text, "obj-%d", (int)n);
      if (getenv("Q5W_CMI_LONG_IDS")) {
        /* Pads to 300 characters: "obj-2" has 5, so 295 are added. The fill overwrites the old
           terminator, which is why a new one is set at 300. */
        memset(text + strlen(text), 'x', 300 - strlen(text));
        text[300] = 0;
      }
      v->ops->TextToValue(v, text, &c->result);
      break;
    /* Objective 2 scores 52. */
    case 26: v->ops->IntegerToValue(v, 50 + n, &c->result); break;
    case 27: v->ops->TextToValue(v, n == 1 ? "passed" : "failed", &c->result); break;
    /* Objective 1 is the one completed, started and passed; case 31 gives the opposite for failed,
       in step with the status text in case 27. */
    case 28: case 29: case 30: v->ops->IntegerToValue(v, n == 1, &c->result); break;
    case 31: v->ops->IntegerToValue(v, n != 1, &c->result); break;
    /* Attempt 2 scores 20, and it is also the attempt that cases 33, 34 and 36 treat as completed
       and passed. */
    case 32: v->ops->IntegerToValue(v, 10 * n, &c->result); break;
    case 33: v->ops->TextToValue(v, n == 2 ? "completed" : "incomplete", &c->result); break;
    case 34: case 36: v->ops->IntegerToValue(v, n == 2, &c->result); break;
    case 35: v->ops->IntegerToValue(v, 1, &c->result); break;
    case 38: v->ops->IntegerToValue(v, 80, &c->result); break;
    /* Needs its own case, as the default would answer 1. */
    case 56: v->ops->IntegerToValue(v, 0, &c->result); break;
    default:
      /* Below 13, the operations without a case (3, 8, 9, 10 and 12) leave c->result as it came
         in. */
      if (op + 1 >= 13) v->ops->IntegerToValue(v, 1, &c->result); /* done */
      break;
  }
  VUX_RELEASE(v);
  return VUX_OK;
}
static const VuxScriptingOps kScripting = {kit_query, kit_addref, kit_release, call};

/* A failure to add either registration, or to store the message table, fails the whole call; the
   asset's own entries are put without a check. reg is reused, so the table has to be stored before
   the asset registration replaces it. */
static VuxResult do_register(VuxRegister* self, VuxRegistryCache* registry, VuxDictionary* plugin) {
  const VuxGuid c = TEST_CLSID_CMI, iid = VUX_IID_SCRIPTING;
  VuxDictionary* reg = NULL;
  (void)self;
  if (registry->ops->AddRegistration(registry, plugin, &c, &iid, &reg) != VUX_OK) return VUX_E_BAD_STATE;
  if (reg->ops->Put(reg, VUX_KIND_TEXT, table(), 0, "msgTable") != VUX_OK) return VUX_E_BAD_STATE;
  {
    /* An asset type with a display name, for the installed list. */
    const VuxGuid asset = VUX_IID_ASSET;
    const int32_t actor = 1;
    if (registry->ops->AddRegistration(registry, plugin, &c, &asset, &reg) != VUX_OK) return VUX_E_BAD_STATE;
    /* The integer goes in by address with its size of 4 bytes, while the text entries pass 0
       there. */
    reg->ops->Put(reg, VUX_KIND_INT, &actor, 4, "actorType");
    reg->ops->Put(reg, VUX_KIND_TEXT, "CourseBadge", 0, "symbolString");
    reg->ops->Put(reg, VUX_KIND_TEXT, "Course badge", 0, "displayNameString");
  }
  return VUX_OK;
}
static const VuxRegisterOps kRegister = {kit_query, kit_addref, kit_release, do_register};

KIT_NO_CLASS_OBJECTS
KIT_PLAIN_CLASS_FORM
VuxResult DllGetInterface(VuxUnknown* inst, const VuxGuid* clsid, const VuxGuid* iid, void** out) {
  const VuxGuid reg = VUX_IID_REGISTER, scripting = VUX_IID_SCRIPTING;
  (void)clsid;
  if (kit_guid_eq(iid, &reg)) return kit_object(inst, &kRegister, 0, out);
  if (kit_guid_eq(iid, &scripting)) return kit_object(inst, &kScripting, 0, out);
  *out = NULL;
  /* A query for VUX_IID_ASSET ends here too: that interface is recorded and registered, but no
     object answers it. */
  return VUX_E_NO_INTERFACE;
}
VuxResult DllCanUnloadNow(void) { return VUX_OK; }
KIT_CLASS_INFO(kRecords)
