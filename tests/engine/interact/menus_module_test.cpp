// The menus module's user-records block: the bar's top-level menus kept in their order, read
// back in that order, purged with the bar emptied, released with the menu object let go.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "interaction_run.h"
#include "build/piecebuild.h"
#include "engine/interact/interact.h"
#include "engine/kernel/modules.h"
#include "foundation/le_bytes.h"

namespace {

PieceIcon menu_item(const char* title, bool perpetual) {
  PieceIcon i = icon(kKindCalc, title);
  i.subtype = kRespMenu;
  std::string err;
  EXPECT_TRUE(piece_icon_set_field(&i, "perpetual", perpetual ? 1 : 0, &err)) << err;
  return i;
}

PieceIcon keypress(const char* keys) {
  PieceIcon i = icon(kKindCalc, keys);
  i.subtype = kRespKeypress;
  return i;
}

int menus(int code, uint8_t* block) {
  ModuleRequest r{code, 10, block};
  return menus_module(&r);
}

std::vector<uint16_t> saved_ids(const uint8_t* block) {
  std::vector<uint8_t> bytes;
  std::vector<uint16_t> ids;
  if (!ublock_read(le::u16(block), &bytes) || bytes.size() < 2) return ids;
  for (size_t i = 0; i < le::u16(bytes.data()) && 4 + i * 2 <= bytes.size(); ++i) ids.push_back(le::u16(bytes.data() + 2 + i * 2));
  return ids;
}

}  // namespace

TEST(MenusModule, BarOrderSavedAndRestoredPurgeAndRelease) {
  // Two interactions already left keep their perpetual items; the waiting one shows all of its.
  InteractionRun r({icon(kKindInteraction, "Tools", {menu_item("Hint", true)}),
                    icon(kKindInteraction, "Help", {menu_item("About", true)}),
                    icon(kKindInteraction, "Ask", {menu_item("Skip", false), menu_item("Back", true), keypress("x")})},
                   "menus_module_");
  ASSERT_TRUE(r.ok());
  const int32_t hint = int32_t(node_id(1, 8)), about = int32_t(node_id(1, 10)), skip = int32_t(node_id(1, 12)),
                back = int32_t(node_id(1, 13));
  ASSERT_EQ(ques_waiting_interaction(), int32_t(node_id(1, 11)));
  uint8_t block[10] = {};
  ASSERT_EQ(menus(kModSave, block), 0);
  EXPECT_EQ(saved_ids(block), (std::vector<uint16_t>{30000, 7, 9, 11}));
  // Restored: the same menus in the same order (checked by saving again); the waiting
  // interaction's menu has all its items.
  menus_reset();
  EXPECT_EQ(menu_item_state(hint), -1);
  ASSERT_EQ(menus(kModRestore, block), 0);
  for (int32_t item : {hint, about, skip, back}) EXPECT_EQ(menu_item_state(item), 0) << item;
  uint8_t again[10] = {};
  ASSERT_EQ(menus(kModSave, again), 0);
  EXPECT_EQ(saved_ids(again), (std::vector<uint16_t>{30000, 7, 9, 11}));
  // Purged: the bar is empty and its block is gone from the records.
  ASSERT_EQ(menus(kModPurge, again), 0);
  EXPECT_EQ(menu_item_state(hint), -1);
  EXPECT_TRUE(saved_ids(again).empty());
  // Released (no window shows the bar): the menu object goes; a new menu starts with File only.
  menu_add_interaction(int32_t(node_id(1, 7)));
  EXPECT_EQ(menu_item_state(hint), 0);
  ASSERT_EQ(menus(kModRelease, again), 0);
  EXPECT_EQ(menu_item_state(hint), -1);
}
