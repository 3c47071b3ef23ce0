// (declarations are added by the module that implements them)
#pragma once
#include "platform/win32/types.h"
