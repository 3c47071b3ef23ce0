// The Win32 subset the program is written against: one include for all of it.
// The platform layer (src/platform) implements these on Linux; nothing else in the program knows
// what it runs on.
#pragma once

#include "platform/win32/types.h"
#include "platform/win32/memory.h"
#include "platform/win32/text.h"
#include "platform/win32/profile.h"
#include "platform/win32/resource.h"
#include "platform/win32/module.h"
#include "platform/win32/system.h"
#include "platform/win32/window.h"
#include "platform/win32/menu.h"
#include "platform/win32/dialog.h"
#include "platform/win32/commdlg.h"
#include "platform/win32/gdi.h"
#include "platform/win32/file.h"
#include "platform/win32/fpu.h"
