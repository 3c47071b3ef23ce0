// A test fixture holding a plug-in session with the viewer's own readers and assets (and the script
// symbols their properties are named by) for the length of each test, with the services as they were
// put back afterwards.
#pragma once

#include <gtest/gtest.h>

#include "foundation/services.h"
#include "plugins/host.h"
#include "plugins/plugins_init.h"
#include "script/script_init.h"
#include "services/viewer.h"

struct ViewerSessionFixture : ::testing::Test {
  PluginServices saved = plugin_services();
  void SetUp() override {
    script_init();
    viewer_register();
    plux::vux_test_folders("C:\\no-such-folder\\PLUXS\\", nullptr);
    ASSERT_TRUE(plugins_start());
  }
  void TearDown() override {
    plugins_stop();
    plux::vux_test_folders(nullptr, nullptr);
    services_install(saved);
  }
};
