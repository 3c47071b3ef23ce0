/* Plug-ins broken in the ways the host handles, one build each:
 *   BROKEN_NO_EXPORT  the library lacks its class-info entry point: none of its classes register;
 *   BROKEN_REGISTER   its registration fails: it keeps no registrations and is asked again;
 *   otherwise         a class whose creation is refused (its init fails), registered for the
 *                     start notification, which the host then skips. */
#include "kit.h"

#if defined(BROKEN_REGISTER)
static const VuxClassInfo kRecords[] = {
    {TEST_CLSID_BADREG, 1, VUX_IID_CLASS_FACTORY, 1},
    {TEST_CLSID_BADREG, 1, VUX_IID_REGISTER, 1},
};
#elif !defined(BROKEN_NO_EXPORT)
static const VuxClassInfo kRecords[] = {
    {TEST_CLSID_REFUSED, 1, VUX_IID_CLASS_FACTORY, 1},
    {TEST_CLSID_REFUSED, 1, TEST_IID_PING, 1},
    {TEST_CLSID_REFUSED, 1, VUX_IID_START_NOTIFY, 1},
    {TEST_CLSID_REFUSED_REG, 1, VUX_IID_CLASS_FACTORY, 1},
    {TEST_CLSID_REFUSED_REG, 1, VUX_IID_REGISTER, 1},
};
#endif

static VuxResult do_register(VuxRegister* self, VuxRegistryCache* registry, VuxDictionary* plugin) {
  (void)self;
#ifdef BROKEN_REGISTER
  (void)registry;
  (void)plugin;
  kit_log("register %s", "failed");
  return VUX_E_BAD_STATE;
#else
  const VuxGuid c = TEST_CLSID_REFUSED, iid = VUX_IID_START_NOTIFY;
  VuxDictionary* reg = NULL;
  kit_log("register %s", "refused-start");
  return registry->ops->AddRegistration(registry, plugin, &c, &iid, &reg);
#endif
}
static const VuxRegisterOps kRegister = {kit_query, kit_addref, kit_release, do_register};

static VuxResult init(VuxClassInstance* inst) {
  const VuxGuid refused = TEST_CLSID_REFUSED;
  if (kit_guid_eq(inst->clsid, &refused)) {
    kit_log("init %s", "refused");
    return VUX_E_BAD_STATE;
  }
  return VUX_OK;
}
static void term(VuxClassInstance* inst) { (void)inst; }

KIT_NO_CLASS_OBJECTS
KIT_CLASS_FORM(8, init, term)
VuxResult DllGetInterface(VuxUnknown* inst, const VuxGuid* clsid, const VuxGuid* iid, void** out) {
  const VuxGuid reg = VUX_IID_REGISTER;
  (void)clsid;
  if (kit_guid_eq(iid, &reg)) return kit_object(inst, &kRegister, 0, out);
  *out = NULL;
  return VUX_E_NO_INTERFACE;
}
VuxResult DllCanUnloadNow(void) { return VUX_OK; }
#ifndef BROKEN_NO_EXPORT
KIT_CLASS_INFO(kRecords)
#endif
