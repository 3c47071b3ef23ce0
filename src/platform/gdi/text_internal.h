// Realized fonts and the text helpers shared by the text files of the drawing layer.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/win32/gdi.h"

typedef struct FT_FaceRec_* FT_Face;

namespace gdi {
struct Dc;

struct Glyph {
  int advance = 0;      // whole pixels
  int left = 0, top = 0; // bitmap origin relative to the pen position on the baseline
  int w = 0, h = 0;
  std::vector<uint8_t> bits;  // one byte per pixel, 1 = ink
};

struct FontFace {
  ~FontFace();
  FT_Face face = nullptr;
  std::string family, style;
  int ppem = 0, units_per_em = 2048;
  int height = 0, ascent = 0, descent = 0, internal_leading = 0, external_leading = 0;
  int ave_width = 0, max_width = 0, weight = FW_NORMAL;
  int underline_pos = 0, underline_size = 1;  // below the baseline, pixels
  int strikeout_pos = 0, strikeout_size = 1;  // above the baseline
  bool italic = false, underline = false, strikeout = false, fixed = false;
  bool synth_bold = false, symbol_map = false;
  BYTE charset = ANSI_CHARSET;
  BYTE pitch_family = FF_SWISS;
  std::map<uint32_t, Glyph> glyphs;
  const Glyph& glyph(uint32_t cp);
};

bool fc_ready();
std::shared_ptr<FontFace> realize(const LOGFONTA& lf);
FontFace* dc_face(const Dc* dc);
void decode_text(const char* s, int n, std::vector<uint32_t>* cps, std::vector<int>* first_byte);
int text_width(const Dc* dc, FontFace* f, const std::vector<uint32_t>& cps);
void fill_text_metrics(FontFace* f, TEXTMETRICA* tm);
}  // namespace gdi
