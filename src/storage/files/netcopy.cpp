// Local copies of files named by Web addresses (see netcopy.h).
#include "storage/files/netcopy.h"

#include <cctype>
#include <string>

#include "foundation/memhandle.h"
#include "foundation/services.h"
#include "platform/win32/module.h"
#include "storage/files/fs_w.h"
#include "storage/files/fspops.h"

FileSpec* fsp_local_copy_of_url(const char* url) {
  if (!url || !*url) return nullptr;
  MemHandle data;
  int32_t size = 0;
  int32_t cancelled = 0;
  if (plugin_services().net_fetch(url, 1, &data, &size, &cancelled) != 0 || !data) return nullptr;
  std::string name = url;
  name = name.substr(0, name.find_first_of("?#"));
  name = name.substr(name.find_last_of("/\\") + 1);
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != '_') c = '_';
  if (name.empty() || name[0] == '.') name = "download" + name;
  // The user's own Windows folder, not the shared temporary folder: no other user can put or
  // change a file there between the copy and its opening.
  char windows[kFspPathMax + 1] = {};
  const UINT n = GetWindowsDirectoryA(windows, sizeof windows);
  if (n == 0 || n >= sizeof windows) {
    mem_free_handle(data);
    return nullptr;
  }
  std::string folder = windows;
  if (folder.back() != '\\') folder += '\\';
  const std::string path = folder + "TEMP\\q5wnet\\" + name;
  FileSpec* spec = nullptr;
  bool ok = fsp_new_from_path(path.c_str(), &spec) == 0 && spec && fs_prepare_removable(spec, 1, 0) == 0;
  if (ok) {
    (void)fs_delete(spec);
    ok = fs_create(spec) == 0;
  }
  if (ok) {
    OpenFileHandle f = fs_open(spec, kFsModeReadWrite);
    ok = f && fs_write(f, mem_addr(data), size, 0, 0) == size;
    if (f) fs_close(f);
  }
  mem_free_handle(data);
  if (!ok && spec) {
    fsp_dispose(spec);
    spec = nullptr;
  }
  return spec;
}
