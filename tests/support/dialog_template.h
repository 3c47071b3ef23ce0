// The bytes of a dialog template as the dialog manager reads them: little-endian words, texts as
// 16-bit characters ending in a zero, each control item starting on a four-byte boundary.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/win32/window.h"

struct DialogTemplateBytes {
  std::vector<uint8_t> b;
  void u16(uint32_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
  }
  void u32(uint32_t v) {
    u16(v & 0xFFFF);
    u16(v >> 16);
  }
  void text(const char* s) {
    for (; *s; ++s) u16(static_cast<unsigned char>(*s));
    u16(0);
  }
  void align() {
    while (b.size() % 4) b.push_back(0);
  }
  // A visible child control: a standard class by its number (0x80 button, 0x81 edit, 0x82 static,
  // 0x83 listbox, 0x85 combobox) unless a class name is given, with its text and no extra data.
  void item(DWORD style, int x, int y, int cx, int cy, int id, int cls, const char* cls_name = nullptr,
            const char* caption = "") {
    align();
    u32(style | WS_CHILD | WS_VISIBLE);
    u32(0);
    u16(x), u16(y), u16(cx), u16(cy), u16(id);
    if (cls_name) {
      text(cls_name);
    } else {
      u16(0xFFFF), u16(cls);
    }
    text(caption);
    u16(0);
  }
};
