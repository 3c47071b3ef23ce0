// The jump stack and its stored form, the resume file, and starting another program.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "engine/flow/jump.h"
#include "foundation/errcodes.h"
#include "foundation/le_bytes.h"
#include "foundation/memhandle.h"
#include "foundation/services.h"
#include "platform/file/host_path.h"
#include "storage/files/fs_w.h"
#include "storage/files/fsp.h"
#include "storage/files/fspops.h"

namespace {

class Jumps : public testing::Test {
 protected:
  void SetUp() override {
    if (!fsp_manager_exists()) ASSERT_TRUE(fsp_manager_create());
    ASSERT_TRUE(fs_file_table());
    dir_ = testing::TempDir() + "jump_test_" + std::to_string(getpid()) + "/";
    mkdir(dir_.c_str(), 0755);
    jmpstk_free();
  }
  void TearDown() override { jmpstk_free(); }
  FileSpec* spec(const std::string& name) {
    FileSpec* s = nullptr;
    EXPECT_EQ(fsp_new_from_path(windows_path_for_host_argument(dir_ + name).c_str(), &s), 0);
    return s;
  }
  std::string name_of(FileSpec* s) {
    char n[261] = {};
    fsp_get_name(s, n, sizeof n);
    return n;
  }
  std::string dir_;
};

TEST_F(Jumps, StackRoundTripsThroughItsStoredForm) {
  FileSpec* a = spec("a.q5r");
  FileSpec* b = spec("b.q5r");
  FileSpec* r = spec("records.rec");
  ASSERT_TRUE(jmpstk_push(a, r, "score*, name"));
  ASSERT_TRUE(jmpstk_push(b, r, nullptr));
  const std::vector<uint8_t> bytes = jmpstk_serialise();
  // The count entry first: tag 1, two bytes, two records.
  ASSERT_GE(bytes.size(), 6u);
  EXPECT_EQ(le::u16(bytes.data()), 1);
  EXPECT_EQ(le::u16(bytes.data() + 2), 2);
  EXPECT_EQ(le::u16(bytes.data() + 4), 2);
  jmpstk_free();
  ASSERT_EQ(jmpstk_parse(bytes.data(), uint32_t(bytes.size())), 0);
  ASSERT_EQ(jmpstk_count(), 2);
  FileSpec* p = nullptr;
  FileSpec* q = nullptr;
  char text[401] = {};
  ASSERT_TRUE(jmpstk_pop(&p, &q, text, sizeof text));  // the newest on top
  EXPECT_EQ(name_of(p), "b.q5r");
  EXPECT_STREQ(text, "");
  fsp_dispose(p);
  fsp_dispose(q);
  ASSERT_TRUE(jmpstk_pop(&p, &q, text, sizeof text));
  EXPECT_EQ(name_of(p), "a.q5r");
  EXPECT_EQ(name_of(q), "records.rec");
  EXPECT_STREQ(text, "score*, name");
  fsp_dispose(p);
  fsp_dispose(q);
  EXPECT_FALSE(jmpstk_pop(&p, &q, text, sizeof text));
  for (FileSpec* s : {a, b, r}) fsp_dispose(s);
}

TEST_F(Jumps, DamagedStoredStackIsRefusedAndTheStackKept) {
  FileSpec* a = spec("a.q5r");
  ASSERT_TRUE(jmpstk_push(a, a, "v"));
  const std::vector<uint8_t> good = jmpstk_serialise();
  auto with = [&](auto change) {
    std::vector<uint8_t> b = good;
    change(b);
    return b;
  };
  const size_t rec = 6;  // the record's entry header
  const std::vector<std::vector<uint8_t>> cases = {
      {},                                                              // empty
      std::vector<uint8_t>(good.begin(), good.end() - 2),             // no end tag
      std::vector<uint8_t>(good.begin(), good.begin() + 10),          // cut inside a record
      with([](auto& b) { le::put16(b.data() + 4, 2); }),              // counts a record that is not there
      with([](auto& b) { le::put16(b.data() + 4, 60000); }),          // a count beyond any file
      with([&](auto& b) { le::put16(b.data() + rec + 2, 0xFFF0); }),  // a record longer than the file
      with([&](auto& b) { b[rec + 4 + 4 + 4] = 0x7F; }),              // the piece reference's item size
      with([&](auto& b) { b[b.size() - 4] = 'x'; }),                  // the variable text without its end
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(jmpstk_parse(cases[i].data(), uint32_t(cases[i].size())), kErrFormatOld) << "case " << i;
    EXPECT_EQ(jmpstk_count(), 1) << "case " << i;
  }
  fsp_dispose(a);
}

TEST_F(Jumps, ResumeFileIsReplacedWholeOrNotAtAll) {
  FileSpec* folder = spec("x.rec");
  resume_file_spec(folder);
  EXPECT_EQ(name_of(folder), "RESUME.QP0");
  FileSpec* a = spec("a.q5r");
  ASSERT_TRUE(jmpstk_push(a, a, nullptr));
  ASSERT_EQ(resume_file_write(folder), 0);
  FileSpec* top = jmpstk_peek_file(folder);
  ASSERT_NE(top, nullptr);
  EXPECT_EQ(name_of(top), "a.q5r");
  fsp_dispose(top);
  // A write that cannot be made (the temporary file's place is taken by a folder) leaves the
  // earlier file as it was.
  mkdir((dir_ + "RESUME~.QP0").c_str(), 0755);
  FileSpec* b = spec("b.q5r");
  ASSERT_TRUE(jmpstk_push(b, b, nullptr));
  EXPECT_NE(resume_file_write(folder), 0);
  jmpstk_free();
  ASSERT_EQ(jmpstk_load_file(folder), 0);
  EXPECT_EQ(jmpstk_count(), 1);
  // A damaged file is refused without touching the stack.
  std::ofstream(dir_ + "RESUME.QP0", std::ios::binary) << "garbage!";
  EXPECT_EQ(jmpstk_load_file(folder), kErrFormatOld);
  EXPECT_EQ(jmpstk_count(), 1);
  rmdir((dir_ + "RESUME~.QP0").c_str());
  // ResumeFile's request: a damaged file makes no jump, leaves the stack, and is deleted; the
  // user records beside it stay.
  std::ofstream(dir_ + "x.rec", std::ios::binary) << "records";
  char path[261] = {};
  ASSERT_EQ(fsp_get_path(folder, path, sizeof path), 0);
  resume_run_request(int32_t(mem_handle_from_bytes(path, uint32_t(std::strlen(path) + 1)).id));
  EXPECT_EQ(jmpstk_count(), 1);
  EXPECT_FALSE(fsp_exists(folder));
  FileSpec* records = spec("x.rec");
  EXPECT_TRUE(fsp_exists(records));
  for (FileSpec* s : {folder, a, b, records}) fsp_dispose(s);
}

std::vector<std::vector<std::string>> g_launched;
std::vector<bool> g_printed;
int g_answer = 42;
int recording_launcher(const std::vector<std::string>& argv, const std::string&, bool print) {
  g_launched.push_back(argv);
  g_printed.push_back(print);
  return argv[0].find("gone") != std::string::npos ? 2 : g_answer;
}

// The user's answers to "Where is ...?": the files to choose, in order; none left: cancel.
std::vector<std::string> g_where;
std::vector<std::string> g_asked;
int answering_locate(int, const char* name, const char*, FileSpec** out) {
  g_asked.push_back(name ? name : "");
  *out = nullptr;
  if (g_where.empty()) return 0;
  const std::string chosen = g_where.front();
  g_where.erase(g_where.begin());
  return fsp_new_from_path(chosen.c_str(), out) == 0 && *out ? 1 : 0;
}

TEST_F(Jumps, ProgramsStartWithAnArgumentVector) {
  ProgramLauncher old = jump_set_launcher(recording_launcher);
  g_launched.clear();
  const std::string prog = windows_path_for_host_argument(dir_ + "tool.exe");
  const std::string doc = windows_path_for_host_argument(dir_ + "my notes.txt");
  // Parameters pass as one argument, whatever they hold.
  jump_out(prog.c_str(), doc.c_str(), "a b; rm -rf x", kJumpOutReturn);
  ASSERT_EQ(g_launched.size(), 1u);
  ASSERT_EQ(g_launched[0].size(), 3u);
  EXPECT_EQ(g_launched[0][0], dir_ + "tool.exe");
  EXPECT_EQ(g_launched[0][1], dir_ + "my notes.txt");
  EXPECT_EQ(g_launched[0][2], "a b; rm -rf x");
  // A program whose extension is not one of a program is not started.
  jump_out(windows_path_for_host_argument(dir_ + "notes.txt").c_str(), nullptr, nullptr, kJumpOutReturn);
  EXPECT_EQ(g_launched.size(), 1u);
  // Printing hands the document alone to the printing side.
  jump_out(prog.c_str(), doc.c_str(), "x", kJumpOutPrint);
  ASSERT_EQ(g_launched.size(), 2u);
  EXPECT_EQ(g_launched[1], std::vector<std::string>{dir_ + "my notes.txt"});
  EXPECT_TRUE(g_printed[1]);
  jump_set_launcher(old);
}

std::vector<std::string> g_print_jobs;

// JumpPrintReturn's document goes to the printing system as a job: no program is started.
TEST_F(Jumps, PrintingHandsTheDocumentToThePrintingSystem) {
  ProgramLauncher old = jump_set_launcher(nullptr);
  const PresentationServices saved = presentation_services();
  PresentationServices fake = saved;
  fake.print_document = [](const char* path) {
    g_print_jobs.push_back(path);
    return 42;
  };
  services_install(fake);
  g_print_jobs.clear();
  const std::string doc = windows_path_for_host_argument(dir_ + "my notes.txt");
  jump_out(nullptr, doc.c_str(), nullptr, kJumpOutPrint);
  EXPECT_EQ(g_print_jobs, std::vector<std::string>{dir_ + "my notes.txt"});
  services_install(saved);
  jump_set_launcher(old);
}

TEST_F(Jumps, AProgramNotFoundIsLocatedByTheUserOrGivenUp) {
  ProgramLauncher old = jump_set_launcher(recording_launcher);
  const ShellServices saved = shell_services();
  ShellServices fake = saved;
  fake.locate_file = answering_locate;
  services_install(fake);
  g_launched.clear();
  g_asked.clear();
  // Not found (2): asked where it is; the chosen program is started.
  g_where = {windows_path_for_host_argument(dir_ + "found.exe")};
  jump_out(windows_path_for_host_argument(dir_ + "gone.exe").c_str(), nullptr, nullptr, kJumpOutReturn);
  ASSERT_EQ(g_launched.size(), 2u);
  EXPECT_EQ(g_asked, std::vector<std::string>{"gone.exe"});
  EXPECT_EQ(g_launched[1][0], dir_ + "found.exe");
  // Cancelled: nothing more is tried.
  g_launched.clear();
  g_asked.clear();
  jump_out(windows_path_for_host_argument(dir_ + "gone.exe").c_str(), nullptr, nullptr, kJumpOutReturn);
  EXPECT_EQ(g_launched.size(), 1u);
  EXPECT_EQ(g_asked.size(), 1u);
  // Any other failure is the shell error message, without a question.
  g_answer = 31;
  g_asked.clear();
  jump_out(windows_path_for_host_argument(dir_ + "tool.exe").c_str(), nullptr, nullptr, kJumpOutReturn);
  EXPECT_TRUE(g_asked.empty());
  g_answer = 42;
  services_install(saved);
  jump_set_launcher(old);
}

}  // namespace
