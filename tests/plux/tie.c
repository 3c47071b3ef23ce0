/* A plug-in that registers the host's own notifier interface with the same versions: a tie the
 * host's built-in library wins, reported as a duplicate. */
#include "kit.h"

static const VuxClassInfo kRecords[] = {
    {VUX_CLSID_HOST_APP, 1, VUX_IID_HOST_NOTIFIER, 1},
};

KIT_NO_CLASS_OBJECTS
VuxResult DllGetClassForm(const VuxGuid* clsid, uint32_t* size, VuxInitFn* i, VuxTermFn* t) {
  (void)clsid;
  (void)size;
  (void)i;
  (void)t;
  return VUX_E_NO_CLASS;
}
VuxResult DllGetInterface(VuxUnknown* inst, const VuxGuid* clsid, const VuxGuid* iid, void** out) {
  (void)inst;
  (void)clsid;
  (void)iid;
  kit_log("tie %s", "asked");
  *out = NULL;
  return VUX_E_NO_INTERFACE;
}
VuxResult DllCanUnloadNow(void) { return VUX_OK; }
KIT_CLASS_INFO(kRecords)
