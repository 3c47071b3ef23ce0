/* A transition plug-in, "TestQuads": it reveals the area a quarter at a time, quarter k of 4 once
 * k / 4 of the duration has gone by (all at once with a duration of 0). The quarters are 1 top
 * left, 2 top right, 3 bottom left, 4 bottom right, in the order the icon's settings give as four
 * digits ("1234" without settings). Settings that read "fail" make Prepare fail; "nobegin" makes
 * Begin fail. */
#include "kit.h"

/* Draws a transition by copying quarters of the source context onto the target as time passes.
   DllGetInterface wraps an instance in either the registration table or the transition table, and
   the transition methods share one QuadsData block per instance. prepare must run first, because
   it fills the drawing order and resets the progress that step then advances from call to call. */
#define TEST_CLSID_QUADS VUX_GUID_INIT(0x7E57C000, 0x0001, 0x0001, 1, 2, 3, 4, 5, 6, 7, 8)

static const VuxClassInfo kRecords[] = {
    {TEST_CLSID_QUADS, 1, VUX_IID_CLASS_FACTORY, 1},
    {TEST_CLSID_QUADS, 1, VUX_IID_REGISTER, 1},
    {TEST_CLSID_QUADS, 1, VUX_IID_TRANSITION, 1},
};

typedef struct QuadsData {
  char order[4];
  int32_t shown;
  int32_t no_begin;
} QuadsData;

/* The state hangs off the object's owner, the class instance, and not off the interface object
   itself. */
static QuadsData* data_of(VuxTransition* self) {
  return (QuadsData*)VUX_INSTANCE_DATA((VuxClassInstance*)((KitObject*)self)->owner);
}

static VuxResult prepare(VuxTransition* self, VuxStream* settings) {
  QuadsData* d = data_of(self);
  char text[8] = {0};
  uint32_t got = 0, size = 0;
  int i;
  memcpy(d->order, "1234", 4);
  d->shown = 0;
  d->no_begin = 0;
  if (!settings) return VUX_OK;
  if (settings->ops->GetSize(settings, &size) != VUX_OK) return VUX_E_IO;
  /* At most 7 of the 8 zeroed bytes are filled, so the text stays terminated for strcmp; "nobegin"
     just fits. */
  if (size > sizeof text - 1) size = sizeof text - 1;
  if (settings->ops->Read(settings, text, size, &got) != VUX_OK) return VUX_E_IO;
  if (strcmp(text, "fail") == 0) return VUX_E_BAD_STATE;
  if (strcmp(text, "nobegin") == 0) {
    d->no_begin = 1;
    return VUX_OK;
  }
  /* Shorter settings are refused, and characters after the fourth are ignored. The range check
     below keeps step's digit conversion within 1 to 4, though a digit may repeat. */
  if (got < 4) return VUX_E_BAD_STATE;
  for (i = 0; i < 4; ++i) {
    if (text[i] < '1' || text[i] > '4') return VUX_E_BAD_STATE;
    d->order[i] = text[i];
  }
  return VUX_OK;
}

static VuxResult begin(VuxTransition* self, VuxGraphicsContext* source, VuxGraphicsContext* target,
                       const VuxRect* area, VuxTransitionParams* params) {
  (void)source;
  (void)target;
  (void)area;
  (void)params;
  return data_of(self)->no_begin ? VUX_E_BAD_STATE : VUX_OK;
}

/* Quarter q (1 to 4) of the area. */
static VuxRect quarter(const VuxRect* a, int q) {
  /* Both halves share the midpoint, so they neither overlap nor leave a gap: a width of 5 from 0
     splits at 2, into 2 and 3. */
  const int32_t mx = a->left + (a->right - a->left) / 2, my = a->top + (a->bottom - a->top) / 2;
  VuxRect r = *a;
  if (q == 1 || q == 2) r.bottom = my;
  else r.top = my;
  if (q == 1 || q == 3) r.right = mx;
  else r.left = mx;
  return r;
}

static VuxResult step(VuxTransition* self, VuxGraphicsContext* source, VuxGraphicsContext* target,
                      const VuxRect* area, VuxTransitionParams* params, int32_t* done) {
  QuadsData* d = data_of(self);
  /* Widened to 64 bits before multiplying so that long times don't overflow. With 600 of 1000
     elapsed, 2400 / 1000 gives 2 quarters due. */
  int32_t due = params->duration > 0 ? (int32_t)((int64_t)params->elapsed * 4 / params->duration) : 4;
  if (due > 4) due = 4;
  /* Catches up on every quarter missed since the last call, so a late step may draw several. */
  while (d->shown < due) {
    const VuxRect q = quarter(area, d->order[d->shown] - '0');
    VuxResult r = target->ops->Draw(target, &q, source, &q, 0, NULL, 0);
    if (r != VUX_OK) return r;
    /* Counted only after a successful draw, so a failed quarter is tried again by the next step. */
    ++d->shown;
  }
  *done = d->shown >= 4;
  return VUX_OK;
}

static VuxResult end(VuxTransition* self, VuxGraphicsContext* source, VuxGraphicsContext* target,
                     const VuxRect* area, VuxTransitionParams* params) {
  (void)self;
  (void)source;
  (void)target;
  (void)area;
  (void)params;
  return VUX_OK;
}

static const VuxTransitionOps kTransition = {kit_query, kit_addref, kit_release, prepare, begin, step, end};

static VuxResult do_register(VuxRegister* self, VuxRegistryCache* registry, VuxDictionary* plugin) {
  const VuxGuid c = TEST_CLSID_QUADS, iid = VUX_IID_TRANSITION;
  const int32_t actor = 2;
  VuxDictionary* reg = NULL;
  VuxResult r;
  (void)self;
  r = registry->ops->AddRegistration(registry, plugin, &c, &iid, &reg);
  if (r != VUX_OK || !reg) return r;
  /* The sizes count the terminating zero: nine letters plus one. */
  reg->ops->Put(reg, VUX_KIND_TEXT, "TestQuads", 10, "symbolString");
  reg->ops->Put(reg, VUX_KIND_TEXT, "Quadrants", 10, "displayNameString");
  reg->ops->Put(reg, VUX_KIND_INT, &actor, 4, "actorType");
  return VUX_OK;
}
static const VuxRegisterOps kRegister = {kit_query, kit_addref, kit_release, do_register};

static VuxResult quads_init(VuxClassInstance* inst) {
  /* Zero bytes are not valid order digits; prepare replaces them before step reads them. */
  memset(VUX_INSTANCE_DATA(inst), 0, sizeof(QuadsData));
  return VUX_OK;
}

KIT_NO_CLASS_OBJECTS
KIT_CLASS_FORM(sizeof(QuadsData), quads_init, kit_plain_term)
VuxResult DllGetInterface(VuxUnknown* inst, const VuxGuid* clsid, const VuxGuid* iid, void** out) {
  const VuxGuid reg = VUX_IID_REGISTER, fx = VUX_IID_TRANSITION;
  (void)clsid;
  if (kit_guid_eq(iid, &reg)) return kit_object(inst, &kRegister, 0, out);
  if (kit_guid_eq(iid, &fx)) return kit_object(inst, &kTransition, 0, out);
  *out = NULL;
  return VUX_E_NO_INTERFACE;
}
VuxResult DllCanUnloadNow(void) { return VUX_OK; }
KIT_CLASS_INFO(kRecords)
