/* A stand-in for OLE's support library: it exports the twenty functions the player binds when a
 * piece with OLE objects opens, each doing nothing. Built with OLE_NO_SHADING it lacks
 * OleUIDrawShading, as an incomplete library would. */
#define EXPORT __attribute__((visibility("default")))
#define STUB(name) \
  EXPORT int name(void) { return 0; }

STUB(OleStdQueryInterface)
STUB(OleStdCreateStorageOnHGlobal)
STUB(OleStdSwitchDisplayAspect)
STUB(XformSizeInHimetricToPixels)
#ifndef OLE_NO_SHADING
STUB(OleUIDrawShading)
#endif
STUB(OleStdCopyString)
STUB(OleStdFreeString)
STUB(XformRectInPixelsToHimetric)
STUB(XformSizeInPixelsToHimetric)
STUB(OleStdDoConvert)
STUB(OleStdDoTreatAsClass)
STUB(OleStdSetIconInCache)
STUB(OleStdGetData)
STUB(OleStdGetPriorityClipboardFormat)
STUB(OleStdIsDuplicateFormat)
STUB(OleStdGetLenFilePrefixOfMoniker)
STUB(OleStdFree)
STUB(OleStdGetUserTypeOfClass)
STUB(OleStdFillObjectDescriptorFromData)
STUB(OleUIMetafilePictIconFree)
