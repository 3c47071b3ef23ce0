// Frame metrics; see frame_metrics.h.
#include "foundation/frame_metrics.h"

#include <cstring>

#include "platform/win32/window.h"
#include "foundation/utils.h"

namespace {

// The non-client metrics record the system fills: u32 size, then i32 border width, ...
constexpr uint32_t kNonClientMetricsBytes = 340;
constexpr int32_t kClassicBorder = 1;

}  // namespace

int32_t nonclient_border_width() {
  alignas(4) uint8_t buf[kNonClientMetricsBytes] = {};
  uint32_t size = kNonClientMetricsBytes;
  std::memcpy(buf, &size, 4);
  if (!SystemParametersInfoA(SPI_GETNONCLIENTMETRICS, kNonClientMetricsBytes, buf, 0)) return kClassicBorder;
  int32_t width;
  std::memcpy(&width, buf + 4, 4);
  return width;
}

int32_t windoid_frame_width() { return os_has_new_shell() ? nonclient_border_width() + 2 : 1; }

int32_t windoid_frame_height() { return os_has_new_shell() ? nonclient_border_width() + 3 : 1; }
