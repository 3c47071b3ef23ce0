// Shared set-up of the record-layer tests: program-wide tables, a scratch folder, file helpers
// and small piece descriptions.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "storage/files/fs_w.h"
#include "storage/files/fsp.h"
#include "storage/files/fspops.h"
#include "build/piecebuild.h"
#include "storage/records/recmgr.h"
#include "storage/records/recopen.h"
#include "storage/nodes/world.h"

namespace q5test {

// A file that cannot be opened comes back as an empty vector, the same as a file of no bytes, so
// callers cannot tell the two apart.
inline std::vector<uint8_t> read_bytes(const std::string& host) {
  std::ifstream f(host, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}
inline void write_bytes(const std::string& host, const std::vector<uint8_t>& b) {
  std::ofstream f(host, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}
// "/tmp/x/d.q5r" becomes "C:\tmp\x\d.q5r". The storage calls get this form, while read_bytes and
// write_bytes take the host path of the same file.
inline std::string win_path(const std::string& host) {
  std::string w = "C:" + host;
  for (char& c : w)
    if (c == '/') c = '\\';
  return w;
}

// Each test gets fresh tables and its own scratch folder; every slot is closed afterwards.
class RecordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // TearDown leaves this manager in place, so a later test in the same process finds it and must
    // not create it again.
    if (!fsp_manager_exists()) {
      ASSERT_TRUE(fsp_manager_create());
    }
    record_tables_alloc();
    world_init();
    // mkdtemp writes the folder's final name over the six X's, so this has to be a writable array
    // and not a pointer to a literal.
    char tmpl[] = "/tmp/q5w-records-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    // 25 is the highest slot the tests here open. The world of a slot is released before its file
    // is closed, and the close result is dropped because many slots were never opened.
    for (int s = 1; s <= 25; ++s) {
      world_release(s);
      (void)rec_file_close(s);
    }
    rec_files_close_all();
    world_term();
    std::string cmd = "rm -rf '" + dir_ + "'";
    (void)!std::system(cmd.c_str());
  }
  std::string host(const std::string& name) const { return dir_ + "/" + name; }
  FileSpec* spec(const std::string& name) {
    FileSpec* s = nullptr;
    EXPECT_EQ(fsp_new_from_path(win_path(host(name)).c_str(), &s), 0);
    // Specs are disposed of in the destructor, which gtest runs after TearDown, so each one
    // outlives the slot that was opened with it.
    specs_.push_back(s);
    return s;
  }
  int32_t open(const std::string& name, int slot, uint16_t flags, uint32_t kind, int empty_ok = 0) {
    RecordOpenRequest r;
    r.spec = spec(name);
    r.slot = int16_t(slot);
    r.flags = flags;
    r.kind = kind;
    r.empty_ok = empty_ok;
    return rec_file_open(r);
  }
  // Sets no spec in the request, so the slot has no file behind it and its records live in memory.
  int32_t open_memory(int slot, uint32_t kind = kKindPiece) {
    RecordOpenRequest r;
    r.slot = int16_t(slot);
    r.flags = kOpenWritable;
    r.kind = kind;
    return rec_file_open(r);
  }
  int32_t build(const PieceDescription& d, const std::string& name) {
    std::string err;
    const int32_t r = piece_build(d, win_path(host(name)).c_str(), &err);
    EXPECT_EQ(r, 0) << err;
    return r;
  }
  ~RecordTest() override {
    for (FileSpec* s : specs_) fsp_dispose(s);
  }
  std::string dir_;
  std::vector<FileSpec*> specs_;
};

inline MemHandle bytes_handle(const std::vector<uint8_t>& b) {
  return mem_handle_from_bytes(b.data(), uint32_t(b.size()));
}
inline std::vector<uint8_t> handle_bytes(MemHandle h) {
  const auto* p = mem_addr_as<uint8_t>(h);
  return p ? std::vector<uint8_t>(p, p + mem_handle_size(h)) : std::vector<uint8_t>{};
}
// Writes a body and lets go of it (the cache keeps it).
inline int32_t put(RecordId id, int16_t type, const std::vector<uint8_t>& b) {
  // data() of an empty vector may be null, so an empty body gets its own zero-length block instead
  // of going through bytes_handle.
  MemHandle h = b.empty() ? mem_alloc_handle(0, kMemMoveZero) : bytes_handle(b);
  const int32_t r = rec_write(id, type, h, uint32_t(b.size()));
  if (r == 0) rec_release(id, 0);
  return r;
}
// Loads a record's bytes (its unpacked length) and releases it.
inline std::vector<uint8_t> get(RecordId id) {
  MemHandle h = rec_load(id);
  if (!h) return {};
  std::vector<uint8_t> b = handle_bytes(h);
  // The loaded block can be longer than the record, so the copy is cut to the unpacked length in
  // the directory.
  b.resize(rec_dir_value(id, 1));
  rec_release(id, 0);
  return b;
}

}  // namespace q5test
