// Text benchmarks. RATIO text_layout_vs_drawtext: the drawing layer's DrawText of a 2,000-word
// text into a 640x480 area, divided by laying out and drawing the same words as a text object
// with five style runs. RATIO entry_match_vs_strstr: strstr over a 1,000-word entry divided by
// matching that entry against a pattern with ten stars. The text object's five styles each give
// a face, size, face bits and colour of their own.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "engine/interact/entrymatch.h"
#include "platform/backend/backend.h"
#include "platform/gdi/screen.h"
#include "platform/win32/gdi.h"
#include "presentation/text/editrec.h"
#include "presentation/text/fonts.h"
#include "presentation/text/styles.h"
#include "presentation/text/textlayout.h"

#include "ratios.h"

namespace {
std::string words(int n) {
  static const char* kWords[] = {"course", "learner", "reads", "text", "styled", "scrolling", "with", "values", "and", "links"};
  std::string s;
  for (int i = 0; i < n; ++i) {
    if (i) s += (i % 97 == 0) ? "\r" : " ";
    s += kWords[(i * 7) % 10];
  }
  return s;
}

struct Area {
  HDC screen, dc;
  HBITMAP bmp;
  HGDIOBJ old;
  Area() {
    screen_init(640, 480);
    screen = GetDC(HWND());
    dc = CreateCompatibleDC(screen);
    bmp = CreateCompatibleBitmap(screen, 640, 480);
    old = SelectObject(dc, bmp);
  }
};
Area& area() {
  static Area a;
  return a;
}

void BM_drawtext(benchmark::State& st) {
  const std::string t = words(2000);
  Area& a = area();
  for (auto _ : st) {
    RECT r{0, 0, 640, 480};
    DrawTextA(a.dc, t.c_str(), int(t.size()), &r, DT_WORDBREAK);
  }
}
BENCHMARK(BM_drawtext);

// Five styles of their own in a style table: faces, sizes, bold and italic, colours.
constexpr int kBenchSlot = 3;
void make_styles() {
  static bool made = false;
  if (made) return;
  made = true;
  styles_init();
  struct Look {
    const char* face;
    int size, bits;
    uint32_t colour;
  };
  static const Look looks[5] = {{"Arial", 12, 0, 0x000000}, {"Arial", 14, 1, 0x0000C0}, {"Times New Roman", 12, 2, 0x008000},
                                {"Times New Roman", 16, 0, 0x800000}, {"Arial", 10, 3, 0x404040}};
  for (const Look& l : looks) {
    const int s = style_new(0, kBenchSlot);
    TextStyle* t = style_get(s, kBenchSlot);
    if (!t) continue;
    int name = fontname_find(1, l.face);
    if (!name) name = fontname_add(1, l.face);
    FontRecord r;
    font_record_init(&r);
    std::snprintf(r.face, sizeof r.face, "%s", l.face);
    font_set_size(&r, l.size);
    t->font_name_id = uint16_t(name);
    t->font_id = uint16_t(font_table_add(name, r));
    t->size = uint16_t(l.size);
    t->face_bits = uint16_t(l.bits);
    t->colour = l.colour;
    t->defined |= kStyleFont | kStyleSize | kStyleColour | 0x03;
  }
}

void BM_text_object(benchmark::State& st) {
  const std::string t = words(2000);
  Area& a = area();
  make_styles();
  EditRecord* e = edit_create(RECT{0, 0, 640, 32000}, RECT{0, 0, 640, 480}, kBenchSlot, nullptr);
  edit_insert_text(e, t.data(), int(t.size()));
  e->runs.clear();
  for (int k = 0; k < 5; ++k) e->runs.push_back(TextRun{int16_t(k * int(t.size()) / 5), 0, int16_t(k + 1), 0});
  for (auto _ : st) {
    e->layout_from = kLayoutAll;
    text_layout(e);
    RECT clip{0, 0, 640, 480};
    text_draw(e, a.dc, &clip);
  }
  edit_destroy(e);
}
BENCHMARK(BM_text_object);

std::string entry() { return words(1000); }

void BM_strstr(benchmark::State& st) {
  const std::string t = entry();
  for (auto _ : st) benchmark::DoNotOptimize(std::strstr(t.c_str(), "zebra"));
}
BENCHMARK(BM_strstr);

void BM_entry_match(benchmark::State& st) {
  const std::string t = entry();
  const char* pattern = "*course*learner*text*with*and*reads*styled*values*links*";
  for (auto _ : st)
    benchmark::DoNotOptimize(wildcard_match(t.data(), t.data() + t.size(), pattern, true, false, false));
}
BENCHMARK(BM_entry_match);

}  // namespace

int main(int argc, char** argv) {
  platform_start_headless();
  return bench_ratios::run_and_print(argc, argv, {
    {"text_layout_vs_drawtext", "BM_drawtext", "BM_text_object"},
    {"entry_match_vs_strstr", "BM_strstr", "BM_entry_match"}
  });
}
