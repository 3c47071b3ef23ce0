// Path expression references over a piece's icon: a file spec stored as the value of an icon's
// property and read back, resolved and told apart (a local path, an address), as the player
// reads the file an icon names.
#include <gtest/gtest.h>

#include <string>

#include "../open_piece.h"
#include "engine/engine_init.h"
#include "foundation/services.h"
#include "storage/files/fileref.h"
#include "storage/files/fsp_inet.h"
#include "storage/nodes/nodeprop.h"

namespace {

constexpr int32_t kOwner = 0x10007;
constexpr int16_t kFileProperty = 1700;

// "Main" holding "Owner", whose property 1700 is a watched expression naming a file by a
// variable (so it has a dependency list in property 3700).
PieceDescription piece() {
  PieceDescription d;
  PieceIcon owner = icon(6, "Owner");
  PieceCode code{uint16_t(kFileProperty), false, "where"};
  code.watched = true;
  owner.code.push_back(code);
  d.root = icon(6, "Main", {owner});
  PieceVariable where;
  where.name = "where";
  d.variables.push_back(where);
  return d;
}

bool has_property(int32_t icon, uint16_t tag) {
  MemHandle h = node_prop_to_handle(NodeId(uint32_t(icon)), tag);
  if (!h) return false;
  mem_free_handle(h);
  return true;
}

TEST(PathExpressions, AFileSpecStoredAsThePropertysValue) {
  OpenPiece p(piece(), "pathexpr", engine_services_install);
  ASSERT_TRUE(p.ok());
  RecordStream rs;
  record_stream_set(&rs, kOwner, kFileProperty);
  ASSERT_TRUE(has_property(kOwner, kFileProperty + 2000));

  // Backslashes and quotes stay themselves: "\new", "\rain" and "\tide" are no line end,
  // carriage return or tab.
  struct Case {
    const char* path;
    bool internet;
    const char* name;
  } cases[] = {
      {"C:\\media\\new\\track.wav", false, "track.wav"},
      {"C:\\rain\\tide\\x.wav", false, "x.wav"},
      {"http://example.org/media/new.wav?x=\"1\"", true, "new.wav?x=\"1\""},
      {"file:C:\\media\\rain.wav", true, "rain.wav"},
  };
  for (const Case& c : cases) {
    FileSpec* spec = c.internet ? fsp_new_internet(c.path) : nullptr;
    if (!spec) ASSERT_EQ(fsp_new_from_path(c.path, &spec), 0) << c.path;
    ASSERT_EQ(fsp_expr_item_compile(rs, spec), 0) << c.path;
    fsp_dispose(spec);
    EXPECT_EQ(record_stream_text(rs), c.path);
    EXPECT_EQ(fsp_expr_item_is_internet(rs), c.internet) << c.path;
    FileSpec* back = record_stream_resolve(rs);
    ASSERT_NE(back, nullptr) << c.path;
    EXPECT_EQ(back->kind() == kFspKindInternet, c.internet) << c.path;
    char name[300] = {};
    fsp_get_name(back, name, sizeof name);
    EXPECT_STREQ(name, c.name);
    fsp_dispose(back);
  }
  // A literal reads no variable: the dependency list went with the expression it belonged to.
  EXPECT_FALSE(has_property(kOwner, kFileProperty + 2000));

  // No path, or no icon to store it in: 8006, and the value stays as it was.
  FileSpec* empty = fsp_new_internet("");
  EXPECT_EQ(fsp_expr_item_compile(rs, empty), 8006);
  EXPECT_EQ(fsp_expr_item_compile(rs, nullptr), 8006);
  fsp_dispose(empty);
  RecordStream nowhere;
  record_stream_set(&nowhere, 0, kFileProperty);
  FileSpec* spec = fsp_new_internet("http://example.org/x.wav");
  EXPECT_EQ(fsp_expr_item_compile(nowhere, spec), 8006);
  fsp_dispose(spec);
  EXPECT_EQ(record_stream_text(rs), "file:C:\\media\\rain.wav");
}

}  // namespace
