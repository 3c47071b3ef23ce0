// Fuzz target: arbitrary bytes read as a stored file reference, written back, read again and
// resolved; the same bytes read as a stored path expression reference.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "storage/files/fileref.h"
#include "storage/files/fspops.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 70000) return 0;
  static const bool manager = fsp_manager_create();
  if (!manager) return 0;
  FileRef* r = fsp_ref_new();
  if (!r) return 0;
  (void)fsp_ref_read(r, data, static_cast<uint32_t>(size));
  std::vector<uint8_t> out(static_cast<size_t>(fsp_ref_stored_size(r)));
  if (fsp_ref_write(r, out.data()) == 0) {
    FileRef* again = fsp_ref_new();
    if (again) (void)fsp_ref_read(again, out.data(), static_cast<uint32_t>(out.size()));
    fsp_ref_delete(again);
  }
  char text[300];
  (void)fsp_ref_display_text(r, text, sizeof text, 0);
  uint32_t mark = 0;
  if (FileSpec* s = fsp_ref_resolve(r, &mark)) fsp_dispose(s);
  fsp_ref_delete(r);
  RecordStream rs;
  (void)record_stream_stored_size_of(data, static_cast<uint32_t>(size));
  if (record_stream_read(&rs, data, static_cast<uint32_t>(size)) == 0) {
    uint8_t back[10];
    (void)record_stream_write(rs, back, 0);
  }
  return 0;
}
