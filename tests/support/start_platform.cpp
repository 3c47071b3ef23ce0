// Every test program starts the headless platform before its first test, as the program's entry
// starts the platform before anything else.
#include <gtest/gtest.h>

#include "platform/backend/backend.h"

namespace {
class StartPlatform : public ::testing::Environment {
 public:
  void SetUp() override { platform_start_headless(); }
};
const ::testing::Environment* const g_start = ::testing::AddGlobalTestEnvironment(new StartPlatform);
}  // namespace
