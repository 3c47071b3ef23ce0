// The run trace (see trace.h).
#include "engine/kernel/trace.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/backend/backend.h"
#include "platform/win32/resource.h"
#include "platform/win32/system.h"
#include "platform/win32/text.h"
#include "storage/nodes/nodetitle.h"
#include "storage/nodes/nodetree.h"
#include "storage/nodes/world.h"

namespace {

// Null means tracing is off, and then each trace call returns before doing any work.
FILE* g_trace = nullptr;

// Keeps an entry on one line: a line feed becomes the two characters \n and a carriage return is
// dropped, so CR LF gives a single \n. A null text gives an empty pair of quotes.
std::string quoted(const char* text) {
  std::string s = text_to_utf8(text ? text : "");
  std::string out;
  for (char c : s) {
    if (c == '\n') out += "\\n";
    else if (c == '\r') continue;
    else if (c == '"') out += "\\\"";
    else if (c == '\\') out += "\\\\";
    else out += c;
  }
  return "\"" + out + "\"";
}

void observe(const char* caption, const char* text, UINT, int) { trace_box(caption, text); }

}  // namespace

void trace_open_from_environment() {
  const char* path = std::getenv("Q5W_TRACE");
  // A trace that is already open is kept; opening it again would empty the file.
  if (!path || !*path || g_trace) return;
  g_trace = std::fopen(path, "w");
  // Message boxes are observed only when the file could be opened.
  if (g_trace) backend_set_message_box_observer(observe);
}

void trace_close() {
  if (!g_trace) return;
  // The observer goes first, so no box is reported while the file is being closed.
  backend_set_message_box_observer(nullptr);
  std::fclose(g_trace);
  g_trace = nullptr;
}

void trace_enter(int32_t icon) {
  if (!g_trace) return;
  const int kind = node_type(NodeId(icon));
  char name[64] = {};
  // Types 1 to 15 take their names from string resources 6972 to 6986; any other type, or a failed
  // load, is written as Kind with its number.
  if (kind < 1 || kind > 15 || LoadStringA(HINSTANCE{}, UINT(6972 + kind - 1), name, sizeof name) <= 0)
    std::snprintf(name, sizeof name, "Kind%d", kind);
  // The stored title, also for the fixed icons below 7 (which the title lookups leave out).
  char title[kTitleCompareMax + 2] = {};
  const int slot = node_slot(NodeId(icon));
  // Without a title offset or a loaded pool the title stays empty, and the entry is still written.
  if (const uint32_t off = node_title_offset(slot, node_header_word(NodeId(icon))); off && world_load_title_pool(slot))
    node_title_text(NodeId(icon), &world_entry(slot)->title_pool, off, title, sizeof title);
  std::fprintf(g_trace, "%lu %x %s %s\n", static_cast<unsigned long>(GetTickCount()), static_cast<unsigned>(icon),
               text_to_utf8(name).c_str(), quoted(title).c_str());
  // Flushed after each entry, so the trace is complete up to the last one even if the program ends
  // abruptly.
  std::fflush(g_trace);
}

void trace_box(const char* caption, const char* text) {
  if (!g_trace) return;
  std::fprintf(g_trace, "%lu box %s %s\n", static_cast<unsigned long>(GetTickCount()), quoted(caption).c_str(),
               quoted(text).c_str());
  std::fflush(g_trace);
}

void trace_cmi(const char* operation) {
  if (!g_trace) return;
  std::fprintf(g_trace, "%lu cmi %s\n", static_cast<unsigned long>(GetTickCount()), operation ? operation : "");
  std::fflush(g_trace);
}

void trace_reply(const char* sender, const char* event, const char* value, int32_t refcon) {
  if (!g_trace) return;
  // The event is written bare after the # sign, without the escaping that sender and value get.
  std::fprintf(g_trace, "%lu reply %s #%s %s %ld\n", static_cast<unsigned long>(GetTickCount()), quoted(sender).c_str(),
               text_to_utf8(event ? event : "").c_str(), quoted(value).c_str(), static_cast<long>(refcon));
  std::fflush(g_trace);
}
