// The stored layouts and the checks made when a record file is opened: damaged and foreign
// files, the older directory versions, compact directories, the other byte order and the piece
// appended to a program file.
#include <cstring>
#include <functional>

#include "foundation/le_bytes.h"
#include "fixture.h"
#include "storage/records/recspace.h"

using namespace q5test;

namespace {

class RecFormat : public RecordTest {};

// Overwrites bytes in place and does not grow the vector, so `b` must already reach past `at + 1`.
void p16(std::vector<uint8_t>& b, size_t at, uint16_t v, bool be = false) {
  if (be) {
    b[at] = uint8_t(v >> 8);
    b[at + 1] = uint8_t(v);
  } else {
    le::put16(&b[at], v);
  }
}
void p32(std::vector<uint8_t>& b, size_t at, uint32_t v, bool be = false) {
  if (be) {
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (24 - 8 * i));
  } else {
    le::put32(&b[at], v);
  }
}

struct Body {
  uint16_t number;
  std::vector<uint8_t> bytes;
};

// A record file in any directory version, starting at `k` inside `prefix`.
std::vector<uint8_t> craft(int version, const std::vector<Body>& bodies, const char* kind = "PCRS",
                           int32_t format = -8, bool big_endian = false, std::vector<uint8_t> prefix = {}) {
  std::vector<uint8_t> b = prefix;
  // `k` is where the 32-byte kind header starts and `h` where the 74-byte directory header starts.
  // With kBodies and no prefix, the bodies lie at 106, 110 and 112 and the directory at 118; in
  // version 5 its three entries of 30 bytes end the file at 208.
  const size_t k = b.size(), h = k + 32;
  b.resize(h + 74, 0);
  std::memcpy(&b[k], kind, 4);
  // The check word is the bitwise complement of the four kind bytes. Complementing works byte by
  // byte, so it comes out the same in both byte orders and needs no `big_endian`.
  p32(b, k + 4, ~le::u32(&b[k]));
  p32(b, k + 8, 22, big_endian);
  p32(b, k + 12, uint32_t(format), big_endian);
  std::vector<size_t> at;
  for (const auto& x : bodies) {
    at.push_back(b.size());
    b.insert(b.end(), x.bytes.begin(), x.bytes.end());
  }
  const size_t data = b.size() - h - 74;
  const size_t dir = b.size();
  const size_t w = version == 2 ? 10 : version <= 4 ? 16 : 30;
  b.resize(dir + w * bodies.size(), 0);
  for (size_t i = 0; i < bodies.size(); ++i) {
    const size_t e = dir + i * w;
    const uint32_t len = uint32_t(bodies[i].bytes.size());
    if (version == 2) {
      p16(b, e, bodies[i].number, big_endian);
      // Version 2 counts body offsets from the start of the record file, the later versions from
      // the start of the whole file. Behind a 200-byte prefix the first body is at 106 in version
      // 2 and at 306 in the others.
      p32(b, e + 2, uint32_t(at[i] - k), big_endian);
      p32(b, e + 6, len, big_endian);
    } else if (version <= 4) {
      p16(b, e, bodies[i].number, big_endian);
      p32(b, e + 8, uint32_t(at[i]), big_endian);
      p32(b, e + 12, len, big_endian);
    } else {
      p32(b, e, bodies[i].number, big_endian);
      p16(b, e + 4, 0xFFFF, big_endian);
      // Both length fields get the same value because the bodies are stored unpacked.
      p32(b, e + 8, len, big_endian);
      p32(b, e + 12, len, big_endian);
      p16(b, e + 16, 1, big_endian);
      b[e + 18] = 1;
      p32(b, e + 24, uint32_t(at[i]), big_endian);
    }
  }
  p32(b, h + 0, uint32_t(version), big_endian);
  // The file end here and the directory offset below count from the start of the whole file in all
  // versions, prefix included, unlike the body offsets of version 2.
  p32(b, h + 4, uint32_t(b.size()), big_endian);
  p32(b, h + 8, uint32_t(data), big_endian);
  p32(b, h + 12, uint32_t(w * bodies.size()), big_endian);
  p32(b, h + 16, uint32_t(bodies.size()), big_endian);
  p32(b, h + 20, uint32_t(dir), big_endian);
  b[h + 56] = big_endian ? 2 : 1;
  return b;
}

// The numbers must ascend, since a directory out of order is refused. The gap at 3 and 4 gives the
// tests an absent record to ask for, and record 5 being last puts its version 5 entry in the
// file's final 30 bytes, where several tests patch it.
const std::vector<Body> kBodies = {{1, {1, 2, 3, 4}}, {2, {9, 9}}, {5, {7, 7, 7, 7, 7, 7}}};

struct Damage {
  const char* what;
  std::function<void(std::vector<uint8_t>&)> change;
  uint32_t kind;
  int32_t want;
};

TEST_F(RecFormat, OpeningChecksEveryHeaderField) {
  const std::vector<uint8_t> good = craft(5, kBodies);
  const Damage cases[] = {
      {"intact", [](auto&) {}, kKindPiece, 0},
      {"copyright text", [](auto& b) { std::memcpy(&b[0], "Copyright (c) 19", 16); }, kKindPiece, kErrCopyright},
      {"check word", [](auto& b) { b[4] ^= 1; }, kKindPiece, kErrDamaged},
      {"check word with any kind", [](auto& b) { b[4] ^= 1; }, kKindAny, kErrDamaged},
      {"any kind", [](auto&) {}, kKindAny, 0},
      {"library as piece", [](auto& b) { std::memcpy(&b[0], "PLIB", 4); p32(b, 4, ~le::u32(&b[0])); }, kKindPiece, kErrWrongKind},
      {"authoring kind", [](auto& b) { std::memcpy(&b[0], "QCRS", 4); p32(b, 4, ~le::u32(&b[0])); }, kKindPiece, kErrWrongKind},
      {"format -9", [](auto& b) { p32(b, 12, uint32_t(-9)); }, kKindPiece, kErrFormatNew},
      {"format -7", [](auto& b) { p32(b, 12, uint32_t(-7)); }, kKindPiece, kErrFormatOld},
      {"format 3", [](auto& b) { p32(b, 12, 3); }, kKindPiece, kErrFormatOld},
      {"format of the other order", [](auto& b) { p32(b, 12, uint32_t(-8), true); p32(b, 8, 22, true); }, kKindPiece, 0},
      {"short kind header", [](auto& b) { b.resize(10); }, kKindPiece, kErrDamaged},
      {"version 1", [](auto& b) { p32(b, 32, 1); }, kKindPiece, kErrFormatOld},
      {"version 6", [](auto& b) { p32(b, 32, 6); }, kKindPiece, kErrFormatNew},
      {"reserved word", [](auto& b) { p16(b, 32 + 32, 1); }, kKindPiece, kErrDamaged},
      {"file shorter than end", [](auto& b) { b.pop_back(); }, kKindPiece, kErrDamaged},
      {"directory past end", [](auto& b) { p32(b, 32 + 20, le::u32(&b[32 + 20]) + 4); }, kKindPiece, kErrDamaged},
      {"entry past end", [](auto& b) { p32(b, b.size() - 30 + 8, 0x7FFF0000); }, kKindPiece, kErrDamaged},
      {"negative offset", [](auto& b) { p32(b, b.size() - 30 + 24, 0x80000000u); }, kKindPiece, kErrDamaged},
      {"count beyond directory", [](auto& b) { p32(b, 32 + 16, 1000); }, kKindPiece, kErrDamaged},
      {"numbers out of order", [](auto& b) { p32(b, b.size() - 30, 1); }, kKindPiece, kErrDamaged},
      {"mark 0 reads as 1", [](auto& b) { b[32 + 56] = 0; }, kKindPiece, 0},
      {"short header", [](auto& b) { b.resize(60); }, kKindPiece, kErrDamaged},
  };
  int slot = 1;
  for (const auto& c : cases) {
    // Each case damages a fresh copy, so changes do not add up. All cases share one slot, which is
    // why a successful open is closed again and a failed one must leave the slot empty.
    std::vector<uint8_t> b = good;
    c.change(b);
    write_bytes(host("d.q5r"), b);
    EXPECT_EQ(open("d.q5r", slot, 0, c.kind), c.want) << c.what;
    if (c.want == 0) {
      EXPECT_EQ(get(rec_id(slot, 5)), kBodies[2].bytes) << c.what;
      (void)rec_file_close(slot);
    } else {
      EXPECT_EQ(rec_slot_open(slot), nullptr) << c.what;
    }
  }
}

TEST_F(RecFormat, OlderVersionsAndTheOtherByteOrderRead) {
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
  };
  // The smallest program file the tests need: the "MZ" signature and, at 0x20, the offset of the
  // appended piece. That offset equals the stub's length, so what craft or packaged puts behind
  // this prefix starts exactly there.
  const std::vector<uint8_t> stub = [] {
    std::vector<uint8_t> s(200, 0);
    s[0] = 'M';
    s[1] = 'Z';
    le::put32(&s[0x20], 200);
    return s;
  }();
  const Case cases[] = {
      {"version 2", craft(2, kBodies)},
      {"version 3", craft(3, kBodies)},
      {"version 4", craft(4, kBodies)},
      {"version 5, other order", craft(5, kBodies, "PCRS", -8, true)},
      {"version 2 in a program file", craft(2, kBodies, "PCRS", -8, false, stub)},
      {"version 5 in a program file", craft(5, kBodies, "PCRS", -8, false, stub)},
  };
  for (const auto& c : cases) {
    write_bytes(host("v.q5r"), c.file);
    ASSERT_EQ(open("v.q5r", 3, 0, kKindPiece), 0) << c.what;
    for (const auto& x : kBodies) EXPECT_EQ(get(rec_id(3, x.number)), x.bytes) << c.what << " " << x.number;
    // Record 4 is in none of these files; asking for its length gives 0.
    EXPECT_EQ(rec_dir_value(rec_id(3, 4), 1), 0u) << c.what;
    (void)rec_file_close(3);
  }
  // A program file without an appended piece has offset 0 and fails on the check word.
  std::vector<uint8_t> bare = stub;
  le::put32(&bare[0x20], 0);
  write_bytes(host("bare.exe"), bare);
  EXPECT_EQ(open("bare.exe", 3, 0, kKindPiece), kErrDamaged);
  // A program file is opened read-only even when writing was asked for.
  write_bytes(host("game.exe"), craft(5, kBodies, "PCRS", -8, false, stub));
  ASSERT_EQ(open("game.exe", 3, kOpenWritable, kKindPiece), 0);
  EXPECT_TRUE(rec_file_is_read_only(3));
}

// A packaged piece as the packager lays it out: the compact directory right after the header,
// its count including the end entry, 14 bytes per entry, zeros after the end entry, then the
// bodies; the end entry's offset is the header's end. `pad` bytes follow each plain body.
std::vector<uint8_t> packaged(const std::vector<std::vector<uint8_t>>& bodies, std::vector<uint8_t> prefix = {},
                              size_t pad = 0) {
  std::vector<uint8_t> b = prefix;
  // The directory reserves 14 bytes per entry but an entry fills 10. Three bodies give a count of
  // 4 and 56 bytes, of which 40 are used; the bodies then start at 106 + 56 = 162.
  const size_t k = b.size(), h = k + 32, count = bodies.size() + 1, dir = h + 74;
  b.resize(dir + 14 * count, 0);
  std::memcpy(&b[k], "PCRS", 4);
  p32(b, k + 4, ~le::u32(&b[k]));
  p32(b, k + 8, 22);
  p32(b, k + 12, uint32_t(-8));
  for (size_t i = 0; i < bodies.size(); ++i) {
    // Taken before the body is appended, so the current size is the body's start. Entries carry no
    // record number: entry `i` is record `i + 1`.
    p32(b, dir + i * 10, uint32_t(b.size()));
    p32(b, dir + i * 10 + 4, uint32_t(bodies[i].size()));
    b[dir + i * 10 + 8] = i == 2 ? 255 : 7;  // 255 stands for type -1
    b[dir + i * 10 + 9] = 2;                 // plain, native order
    b.insert(b.end(), bodies[i].begin(), bodies[i].end());
    b.insert(b.end(), pad, 0xEE);
  }
  // A body's stored extent runs up to the next entry's offset, so the last body needs this extra
  // entry to mark where it stops.
  p32(b, dir + bodies.size() * 10, uint32_t(b.size()));
  p32(b, h + 0, 5);
  p32(b, h + 4, uint32_t(b.size()));
  p32(b, h + 8, uint32_t(b.size() - h - 74 - 14 * count));
  p32(b, h + 12, uint32_t(14 * count));
  p32(b, h + 16, uint32_t(count));
  p32(b, h + 20, uint32_t(dir));
  p16(b, h + 54, 2);
  b[h + 56] = 1;
  return b;
}

TEST_F(RecFormat, PackagedPiecesWithACompactDirectoryOpen) {
  std::vector<std::vector<uint8_t>> bodies;
  // Lengths run from 1 to 7 and each body is filled with its own record number, so a body read
  // from a wrong offset shows up.
  for (int i = 1; i <= 30; ++i) bodies.push_back(std::vector<uint8_t>(size_t(i % 7 + 1), uint8_t(i)));
  std::vector<uint8_t> stub(200, 0);
  stub[0] = 'M';
  stub[1] = 'Z';
  le::put32(&stub[0x20], 200);
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
  } cases[] = {
      {"record file", packaged(bodies)},
      {"in a program file", packaged(bodies, stub)},
      {"padded plain bodies", packaged(bodies, {}, 3)},
  };
  for (const auto& c : cases) {
    write_bytes(host("c.q5r"), c.file);
    ASSERT_EQ(open("c.q5r", 4, 0, kKindPiece), 0) << c.what;
    for (size_t i = 0; i < 30; ++i) EXPECT_EQ(get(rec_id(4, uint32_t(i + 1))), bodies[i]) << c.what << " " << i + 1;
    MemHandle five = rec_load(rec_id(4, 5));
    ASSERT_TRUE(five) << c.what;
    // 5 % 7 + 1 is 6, while the padded file has 9 bytes between the two offsets. The block's size
    // is checked directly because get() cuts its result to the directory's length and would hide
    // the padding.
    EXPECT_EQ(mem_handle_size(five), 6u) << c.what << ": the padding is not part of the body";
    rec_release(rec_id(4, 5), 0);
    RecordDirEntry e;
    ASSERT_TRUE(rec_dir_lookup(rec_id(4, 3), &e, nullptr));
    EXPECT_EQ(e.type, -1);
    EXPECT_EQ(e.conversion_kind, 0x4001);
    // Record 31 would be the end entry; 32 lies in the directory's unused bytes: neither exists.
    EXPECT_FALSE(rec_dir_lookup(rec_id(4, 31), &e, nullptr)) << c.what;
    // 31 entries fill 310 of the directory's 434 bytes, so a 32nd would be read from bytes 310 to
    // 319, still inside the directory.
    EXPECT_FALSE(rec_dir_lookup(rec_id(4, 32), &e, nullptr)) << c.what;
    EXPECT_EQ(put(rec_id(4, 9), -1, {1}), kErrCompactDir);
    EXPECT_EQ(rec_free_number(rec_id(4, 1)), 0);
    (void)rec_file_close(4);
    // Loads that jump around the file read the same bytes as loads that follow each other.
    ASSERT_EQ(open("c.q5r", 4, 0, kKindPiece), 0) << c.what;
    for (uint32_t n : {1u, 2u, 3u, 4u, 20u, 6u, 30u, 5u, 29u, 7u, 8u, 9u, 10u, 11u, 28u})
      EXPECT_EQ(get(rec_id(4, n)), bodies[n - 1]) << c.what << " " << n;
    (void)rec_file_close(4);
  }
}

TEST_F(RecFormat, DamagedCompactDirectoriesAreRefused) {
  const std::vector<std::vector<uint8_t>> bodies = {{1, 1}, {2, 2, 2}, {3}};
  // Entries start at 106, 116, 126 and 136, so `dir + 10` is the offset of record 2, `dir + 14`
  // its length, `dir + 20` the offset of record 3 and `dir + 30` that of the end entry.
  const size_t dir = 32 + 74;
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> change;
    int32_t open_result;
    int32_t load2, load3;  // results of loading records 2 and 3
  } cases[] = {
      {"count beyond the directory", [&](auto& b) { p32(b, 32 + 16, 6); }, kErrDamaged, 0, 0},
      {"offset past the end", [&](auto& b) { p32(b, dir + 10, uint32_t(b.size() + 1)); }, kErrDamaged, 0, 0},
      {"negative unpacked length", [&](auto& b) { p32(b, dir + 14, 0x80000000u); }, kErrDamaged, 0, 0},
      {"plain body shorter than its length", [&](auto& b) { p32(b, dir + 14, 4); }, 0, kErrDamaged, 0},
      {"next offset below this one", [&](auto& b) { p32(b, dir + 20, le::u32(&b[dir + 10]) - 1); }, 0, kErrDamaged, 0},
      {"end entry past the file", [&](auto& b) { p32(b, dir + 30, uint32_t(b.size() + 8)); }, 0, 0, kErrDamaged},
  };
  // A bad extent is found when the record is loaded, not at opening, and spoils just the record it
  // belongs to. With record 3 moved to 163, record 2 at 164 would end before it starts and fails,
  // while record 3 still loads.
  for (const auto& c : cases) {
    std::vector<uint8_t> b = packaged(bodies);
    c.change(b);
    write_bytes(host("c.q5r"), b);
    ASSERT_EQ(open("c.q5r", 4, 0, kKindPiece), c.open_result) << c.what;
    if (c.open_result != 0) continue;
    for (uint32_t n : {2u, 3u}) {
      MemHandle h = rec_load(rec_id(4, n));
      // rec_last_error is looked at only when the load gave no handle.
      EXPECT_EQ(h ? 0 : rec_last_error, n == 2 ? c.load2 : c.load3) << c.what << " " << n;
      if (h) rec_release(rec_id(4, n), 0);
    }
    (void)rec_file_close(4);
  }
}

TEST_F(RecFormat, ProgramFileOffsetComesFromTheDosHeader) {
  std::vector<uint8_t> b(64, 0);
  EXPECT_EQ(exe_packaged_offset_of(b), 0u);
  b[0] = 'M';
  b[1] = 'Z';
  le::put32(&b[0x20], 1449100);
  EXPECT_EQ(exe_packaged_offset_of(b), 1449100u);
  // One byte short of the 64-byte DOS header, the offset is ignored although the signature and the
  // field at 0x20 are still there.
  b.resize(63);
  EXPECT_EQ(exe_packaged_offset_of(b), 0u);
  EXPECT_EQ(version_number(), 22);
}

}  // namespace

namespace {

TEST_F(RecFormat, BodiesOfTheOtherOrderAreConvertedOnLoad) {
  // Record 5 of type 2 (two leading u32) written big-endian; record 1 untyped and native.
  std::vector<uint8_t> b = craft(5, {{1, {1, 2}}, {5, {0, 0, 0, 7, 0, 0, 1, 0, 0xAA}}}, "PCRS", -8, true);
  const size_t e = b.size() - 30;
  // Gives record 5 a type, so its two leading words are swapped: 0 0 0 7 becomes 7 0 0 0 and 0 0 1
  // 0 becomes 0 1 0 0. The trailing 0xAA lies behind them and stays. Record 1 keeps type -1 and
  // comes back as stored.
  p16(b, e + 4, 2, true);
  b[e + 18] = 2;
  write_bytes(host("be.q5r"), b);
  ASSERT_EQ(open("be.q5r", 6, 0, kKindPiece), 0);
  EXPECT_EQ(get(rec_id(6, 5)), (std::vector<uint8_t>{7, 0, 0, 0, 0, 1, 0, 0, 0xAA}));
  EXPECT_EQ(get(rec_id(6, 1)), (std::vector<uint8_t>{1, 2}));
}

}  // namespace
