// The keys of the standard keyboard: virtual key, scan code, extended flag, the input script's
// name and the key-name text; looked up by virtual key, by scan code or by name (with the
// script's aliases, ignoring case).
#pragma once

#include <string_view>

#include "platform/win32/types.h"

struct KeyInfo {
  UINT vk;
  UINT scan;
  bool ext;
  const char* name;  // script name
  const char* text;  // GetKeyNameText
};

const KeyInfo* key_by_vk(UINT vk);
const KeyInfo* key_by_scan(UINT scan, bool ext);
bool key_from_name(std::string_view name, UINT* vk, UINT* scan, bool* ext);
