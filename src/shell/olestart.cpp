// OLE start-up for a piece (see olestart.h).
#include "shell/olestart.h"

#include <string>

#include "foundation/message.h"
#include "foundation/strings.h"
#include "platform/backend/backend.h"
#include "script/vars/varstore.h"
#include "shell/dllload.h"
#include "storage/files/fsp.h"
#include "storage/files/fspops.h"
#include "storage/nodes/world.h"
#include "ui/filedialog.h"

namespace {

constexpr int kLibraryName = 7408;
constexpr int kMessageMissing = 203;  // "&Browse", "&Continue Without OLE"
constexpr int kAnswerBrowse = 1;
constexpr uint32_t kTitleWhereIs = 2;  // string 1264 + 2: "Where is %s?"
constexpr uint32_t kProgramFolder = 11;
constexpr const char* kFilter = "DLLs|*.dll|All files|*.*|";
// Every function the support library must export.
constexpr const char* kFunctions[] = {
    "OleStdQueryInterface",         "OleStdCreateStorageOnHGlobal",   "OleStdSwitchDisplayAspect",
    "XformSizeInHimetricToPixels",  "OleUIDrawShading",               "OleStdCopyString",
    "OleStdFreeString",             "XformRectInPixelsToHimetric",    "XformSizeInPixelsToHimetric",
    "OleStdDoConvert",              "OleStdDoTreatAsClass",           "OleStdSetIconInCache",
    "OleStdGetData",                "OleStdGetPriorityClipboardFormat", "OleStdIsDuplicateFormat",
    "OleStdGetLenFilePrefixOfMoniker", "OleStdFree",                  "OleStdGetUserTypeOfClass",
    "OleStdFillObjectDescriptorFromData", "OleUIMetafilePictIconFree",
};
static_assert(sizeof kFunctions / sizeof kFunctions[0] == 20);

bool g_off = false;

// The library of `spec` when it loads and binds every function; freed again otherwise.
HMODULE load_support(FileSpec* spec) {
  HMODULE m = load_dll_checked(spec);
  if (!m) return m;
  for (const char* f : kFunctions)
    if (dll_get_proc(nullptr, m, f) != 0) {
      free_dll(m);
      return HMODULE();
    }
  return m;
}

// The file the user shows for the library; null when the dialog is cancelled or nobody can answer.
FileSpec* ask_where(const char* name) {
  if (backend().is_headless() && !backend().file_answer_waiting()) return nullptr;
  FileSpec* chosen = nullptr;
  FileDialogDesc d;
  d.title_index = kTitleWhereIs;
  d.filter_text = kFilter;
  d.folder_kind = kProgramFolder;
  d.result = &chosen;
  if (!file_dialog(&d, name) || !chosen) {
    if (chosen) fsp_dispose(chosen);
    return nullptr;
  }
  return chosen;
}

}  // namespace

int ole_start() {
  if (g_off) return 1;
  const int slot = vars_current_piece_slot();
  if (slot <= 0 || world_index_word(slot, kIdxOle) == 0) return 1;
  char name[64] = "";
  if (load_string(name, sizeof name, kLibraryName, 0) <= 0) return 0;
  FileSpec* spec = nullptr;
  if (fsp_new_from_path(name, &spec) != 0 || !spec) {
    if (spec) fsp_dispose(spec);
    return 0;
  }
  int started = 0;
  for (;;) {
    if (HMODULE m = load_support(spec)) {
      // The support library is there, but OLE itself (its initialisation and the objects'
      // servers) does not exist on this platform: OLE is ended again at once.
      free_dll(m);
      started = 1;
      break;
    }
    if (show_message(kMessageMissing, name) != kAnswerBrowse) break;
    FileSpec* chosen = ask_where(name);
    if (!chosen) break;
    fsp_dispose(spec);
    spec = chosen;
  }
  fsp_dispose(spec);
  g_off = true;
  return started;
}
