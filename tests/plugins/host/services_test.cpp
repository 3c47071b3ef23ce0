// The host services seen from a plug-in: the numbered handle table, values and their text form,
// the progress scale, the piece and file streams.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/file/host_path.h"
#include "platform/win32/file.h"
#include "platform/win32/module.h"
#include "plugins/host.h"
#include "plugins/host_utils.h"
#include "plugins/host_values.h"

using namespace plux;

namespace {

// Brackets each test with a session. The test folders are set before vux_session_start and cleared
// only after vux_session_stop, and ask() goes through that session, so it works only between the
// two.
struct Services : ::testing::Test {
  void SetUp() override {
    vux_test_folders("C:\\no-such-folder\\PLUXS\\", nullptr);
    ASSERT_EQ(vux_session_start(), VUX_OK);
  }
  void TearDown() override {
    vux_session_stop();
    vux_test_folders(nullptr, nullptr);
  }
  // T must be the interface struct that belongs to iid, because the cast from void* checks
  // nothing. A failed creation is recorded but doesn't end the test, which is why callers assert
  // on the pointer before using it. The caller gives the interface back with VUX_RELEASE.
  template <class T>
  T* ask(const VuxGuid& iid) {
    void* out = nullptr;
    EXPECT_EQ(plugin_create_instance(vux_host_session(), kClsidHostApp, iid, &out), VUX_OK);
    return static_cast<T*>(out);
  }
};

TEST_F(Services, HandleNumbersGrowByThirtyTwoAndFreedOnesQueueUp) {
  auto* h = ask<VuxHostHandles>(VuxGuid(VUX_IID_HOST_HANDLES));
  ASSERT_NE(h, nullptr);
  for (int i = 1; i <= 32; ++i) ASSERT_EQ(h->ops->Alloc(h, 4), i);
  h->ops->Free(h, 3);
  h->ops->Free(h, 1);
  EXPECT_EQ(h->ops->Alloc(h, 4), 3);  // first freed, first given again
  EXPECT_EQ(h->ops->Alloc(h, 4), 1);
  EXPECT_EQ(h->ops->Alloc(h, 4), 33);  // the table grew
  EXPECT_EQ(h->ops->Size(h, 33), 4u);
  // A freed number answers size 0 and a null lock, and Lock treats 9999, which was never given
  // out, the same way.
  h->ops->Free(h, 33);
  EXPECT_EQ(h->ops->Size(h, 33), 0u);
  EXPECT_EQ(h->ops->Lock(h, 33), nullptr);
  EXPECT_EQ(h->ops->Lock(h, 9999), nullptr);
  VUX_RELEASE(h);
}

TEST_F(Services, ValuesConvertCutAndOwnTheirStorage) {
  auto* v = ask<VuxHostValues>(VuxGuid(VUX_IID_HOST_VALUES));
  ASSERT_NE(v, nullptr);
  VuxValue f, s, copy;
  int32_t n = 0;
  // Both signs are needed to pin down truncation toward zero: 2.9 gives 2, so nothing rounds to
  // nearest, and -2.9 gives -2 where rounding down would give -3.
  for (double d : {2.9, -2.9}) {
    ASSERT_EQ(v->ops->FloatToValue(v, d, &f), VUX_OK);
    EXPECT_EQ(v->ops->ToInteger(v, &f, &n), VUX_OK);
    EXPECT_EQ(n, d > 0 ? 2 : -2);
    v->ops->ValueRelease(v, &f);
  }
  ASSERT_EQ(v->ops->TextToValue(v, "abcdef", &s), VUX_OK);
  char cut[4];
  // Four bytes hold three characters and the terminator, and cutting the text still counts as
  // success.
  EXPECT_EQ(v->ops->StringToBuffer(v, &s, cut, sizeof cut), VUX_OK);
  EXPECT_STREQ(cut, "abc");
  // The struct copy shares the payload of s until ValueAddRef puts a separate handle into copy.
  // Without that call the two releases below would hit the same handle.
  copy = s;
  ASSERT_EQ(v->ops->ValueAddRef(v, &copy), VUX_OK);
  EXPECT_NE(copy.payload, s.payload);  // two handles, each freed once below
  // s goes first, so the next read shows that copy doesn't depend on the handle of s.
  v->ops->ValueRelease(v, &s);
  EXPECT_EQ(v->ops->StringToBuffer(v, &copy, cut, sizeof cut), VUX_OK);
  v->ops->ValueRelease(v, &copy);
  EXPECT_EQ(copy.tag, 0u);
  // A payload the host did not give out is refused, not read.
  VuxValue forged{VUX_VALUE_FLOAT, 0, 0x1234};
  // Starts at 1 so that the 0.0 below proves the refused call still writes its output.
  double d = 1;
  EXPECT_EQ(v->ops->ToFloat(v, &forged, &d), VUX_E_NOT_FOUND);
  EXPECT_EQ(d, 0.0);
  VuxValue none{};
  char text[32];
  vux_value_to_text(text, sizeof text, &none);
  EXPECT_STREQ(text, "<0, 0>");
  VuxValue q;
  v->ops->TextToValue(v, "hi", &q);
  vux_value_to_text(text, sizeof text, &q);
  EXPECT_STREQ(text, "\"hi\"");
  v->ops->ValueRelease(v, &q);
  // The empty text crosses as a string, not as void; void comes back as the empty text.
  ExprValue e;
  value_init(&e);
  VuxValue back;
  ASSERT_EQ(vux_value_from_internal(&e, &back, true), VUX_OK);
  EXPECT_EQ(back.tag, static_cast<uint32_t>(VUX_VALUE_STRING));
  vux_value_release(&back);
  VUX_RELEASE(v);
}

TEST_F(Services, LocatingAFileLeavesTheCurrentFolderAlone) {
  void* p = nullptr;
  ASSERT_EQ(plugin_create_instance(vux_host_session(), VuxGuid(VUX_CLSID_PIECE_ACCESS), VuxGuid(VUX_IID_PIECE_ACCESS), &p),
            VUX_OK);
  auto* pa = static_cast<VuxPieceAccess*>(p);
  char before[300], after[300], found[300];
  GetCurrentDirectoryA(sizeof before, before);
  char program[300];
  GetModuleFileNameA(HMODULE(), program, sizeof program);
  // The running test program is a file sure to exist, so the successful case needs no file of its
  // own.
  EXPECT_EQ(pa->ops->LocateFile(pa, program, found, sizeof found), VUX_OK);
  EXPECT_STRCASEEQ(found, program);
  GetCurrentDirectoryA(sizeof after, after);
  EXPECT_STREQ(after, before);
  EXPECT_EQ(pa->ops->LocateFile(pa, "C:\\no-such-folder\\missing.txt", found, sizeof found), VUX_E_NO_FILE);
  // The buffer still held the program's path from the first call, so an empty string shows that a
  // miss clears it.
  EXPECT_STREQ(found, "");
  // One character over 260. The refusal has a different code from a missing file, and the 300-byte
  // result buffer isn't the cause.
  const std::string long_path(261, 'a');
  EXPECT_EQ(pa->ops->LocateFile(pa, long_path.c_str(), found, sizeof found), VUX_E_NOT_FOUND);
  VUX_RELEASE(pa);
}

TEST(PieceStream, FindsTheRecordOfAnOffset) {
  // Records count from 1. Position 250 lies past the 100 bytes of record 1, so it is offset 150 in
  // record 2. A position on a border belongs to the next record (100 is record 2, offset 0),
  // except at the very end: 350 stays in record 3 at offset 50, its full size.
  const uint32_t sizes[] = {100, 200, 50};
  struct {
    uint32_t p;
    int32_t record;
    uint32_t offset;
  } cases[] = {{0, 1, 0}, {99, 1, 99}, {100, 2, 0}, {250, 2, 150}, {300, 3, 0}, {349, 3, 49}, {350, 3, 50}};
  for (auto& c : cases) {
    int32_t record = 0;
    uint32_t offset = 0;
    piece_stream_locate(sizes, 3, c.p, &record, &offset);
    EXPECT_EQ(record, c.record) << c.p;
    EXPECT_EQ(offset, c.offset) << c.p;
  }
}

TEST_F(Services, PieceStreamsAreReadOnlyAndNeedAChunk) {
  void *s = nullptr, *setup = nullptr;
  ASSERT_EQ(vux_create_with(VuxGuid(VUX_CLSID_PIECE_STREAM), VuxGuid(VUX_IID_PIECE_STREAM), &s,
                            VuxGuid(VUX_IID_PIECE_STREAM_SETUP), &setup),
            VUX_OK);
  auto* stream = static_cast<VuxStream*>(s);
  uint32_t done = 9;
  // Asking for mode 1 is refused as an access error even though the chunk is absent too, so the
  // mode is judged first.
  EXPECT_EQ(stream->ops->Open(stream, 1, 0), VUX_E_ACCESS);
  EXPECT_EQ(stream->ops->Open(stream, 0, 0), VUX_E_IO);  // no chunk behind it
  EXPECT_EQ(stream->ops->Write(stream, "x", 1, &done), VUX_E_ACCESS);
  EXPECT_EQ(done, 0u);
  // Neither Open succeeded, so the stream counts as closed, and that is reported despite the null
  // buffer.
  EXPECT_EQ(stream->ops->Read(stream, nullptr, 1, nullptr), VUX_E_STREAM_CLOSED);
  // vux_create_with handed out two interface pointers, and each is released by itself.
  VUX_RELEASE(static_cast<VuxPieceStreamSetup*>(setup));
  VUX_RELEASE(stream);
}

TEST(FileStream, ReadsALocalFileThroughItsBufferAcrossEveryBoundary) {
  builtin_add_class(&kFileStreamClass);
  vux_test_folders("C:\\no-such-folder\\PLUXS\\", nullptr);
  ASSERT_EQ(vux_session_start(), VUX_OK);
  const std::filesystem::path host = std::filesystem::path(testing::TempDir()) / "q5w-file-stream.bin";
  std::string body(3000, '\0');
  // i * 7 alone repeats every 256 bytes, so data from a neighbouring 1024-byte buffer would look
  // right. The i / 251 term shifts the pattern and makes such a mix-up visible.
  for (size_t i = 0; i < body.size(); ++i) body[i] = char(i * 7 + i / 251);
  // The unnamed ofstream is destroyed at the end of this statement, which flushes and closes the
  // file before the stream under test opens it.
  std::ofstream(host, std::ios::binary) << body;
  std::string name;
  ASSERT_TRUE(windows_path_from_host(host.string(), &name));
  void *f = nullptr, *s = nullptr;
  ASSERT_EQ(vux_create_with(VuxGuid(VUX_CLSID_FILE_STREAM), VuxGuid(VUX_IID_FILE_STREAM), &f, VuxGuid(VUX_IID_STREAM),
                            &s),
            VUX_OK);
  auto* file = static_cast<VuxFileStream*>(f);
  auto* stream = static_cast<VuxStream*>(s);
  EXPECT_EQ(stream->ops->Open(stream, 0, 1), VUX_E_NO_FILE);  // no file named yet
  ASSERT_EQ(file->ops->SetFile(file, name.c_str(), 0), VUX_OK);
  uint32_t size = 0;
  EXPECT_EQ(stream->ops->GetSize(stream, &size), VUX_OK);  // sized while closed too
  EXPECT_EQ(size, 3000u);
  EXPECT_EQ(stream->ops->Open(stream, 2, 1), VUX_E_ACCESS);
  ASSERT_EQ(stream->ops->Open(stream, 0, 1), VUX_OK);
  // The file can't be changed while the stream is open.
  EXPECT_EQ(file->ops->SetFile(file, "other", 0), VUX_E_STREAM_OPEN);
  // Reads of 700 bytes cross the 1024-byte buffer's edges; the last one comes up short.
  std::string got;
  // Four reads give 2800 bytes and the fifth only the remaining 200. That one reports the end of
  // the file but still delivers its bytes, so done, not the result code, decides how much to
  // append.
  for (int i = 0; i < 5; ++i) {
    std::vector<char> b(700, '?');
    uint32_t done = 0;
    const VuxResult r = stream->ops->Read(stream, b.data(), 700, &done);
    EXPECT_EQ(r, i < 4 ? VUX_OK : VUX_E_END_OF_FILE) << i;
    got.append(b.data(), done);
  }
  EXPECT_TRUE(got == body);
  // Back into an earlier buffer: a peek leaves the position, a read moves it.
  ASSERT_EQ(stream->ops->SetPosition(stream, 1020), VUX_OK);
  char b[10] = {};
  uint32_t done = 0;
  // Bytes 1020 to 1029 lie on both sides of the buffer edge at 1024, so even a peek has to join
  // two buffers.
  EXPECT_EQ(stream->ops->Peek(stream, b, 10, &done), VUX_OK);
  EXPECT_EQ(std::string(b, 10), body.substr(1020, 10));
  uint32_t at = 0;
  EXPECT_EQ(stream->ops->GetPosition(stream, &at), VUX_OK);
  EXPECT_EQ(at, 1020u);
  // Position 3001 is one past the end of the 3000-byte file.
  EXPECT_EQ(stream->ops->SetPosition(stream, 3001), VUX_E_SEEK_RANGE);
  EXPECT_EQ(stream->ops->Write(stream, "x", 1, &done), VUX_E_ACCESS);
  EXPECT_EQ(stream->ops->Close(stream), VUX_OK);
  // A file gone is not found.
  std::filesystem::remove(host);
  // The name set earlier survives Close, so this Open looks for the same file again.
  EXPECT_EQ(stream->ops->Open(stream, 0, 1), VUX_E_NO_FILE);
  VUX_RELEASE(file);
  VUX_RELEASE(stream);
  vux_session_stop();
  vux_test_folders(nullptr, nullptr);
}

TEST(Progress, PerMilleIsComputedInSixtyFourBits) {
  EXPECT_EQ(progress_per_mille(1, 3), 333);
  // A total of zero gives 0 instead of a division by zero.
  EXPECT_EQ(progress_per_mille(5, 0), 0);
  // 2000000000 * 1000 doesn't fit in 32 bits. In 64 bits the quotient is 952.38, cut to 952.
  EXPECT_EQ(progress_per_mille(2000000000, 2100000000), 952);
}

}  // namespace
