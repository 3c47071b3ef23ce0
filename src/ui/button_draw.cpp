// Button drawing in the looks.
#include "ui/button_draw.h"

#include <algorithm>
#include <cstring>

#include "foundation/services.h"
#include "platform/win32/window.h"
#include "storage/nodes/nodeprop.h"
#include "storage/nodes/nodetree.h"

namespace {

// The piece's option for system button colours: bit 5 of option tag 10 of the root icon.
constexpr uint32_t kPropSystemButtonColours = 0x20A0520;

// The colours of the current drawing, indexed by role. button_draw_look and button_draw_items
// refill the table on entry and the helpers below just read it, so a helper must be reached
// through one of those two.
COLORREF g_c[kBcCount];

// Saves the device context for a scope, so that fonts, text colours, alignment and other
// selections made inside it are undone on each way out.
struct Dc {
  HDC dc;
  int saved;
  explicit Dc(HDC d) : dc(d), saved(SaveDC(d)) {}
  ~Dc() { RestoreDC(dc, saved); }
};

void fill(HDC dc, const RECT& r, COLORREF c) {
  // Empty or reversed rectangles are skipped, which lets callers inset a small button without
  // checking what is left of it.
  if (r.right <= r.left || r.bottom <= r.top) return;
  HBRUSH b = CreateSolidBrush(c);
  FillRect(dc, &r, b);
  DeleteObject(b);
}
void hline(HDC dc, int x0, int x1, int y, COLORREF c) { fill(dc, RECT{x0, y, x1, y + 1}, c); }
void vline(HDC dc, int x, int y0, int y1, COLORREF c) { fill(dc, RECT{x, y0, x + 1, y1}, c); }
// Draws nested one-pixel rings inward from r. The bottom and right lines come last, so the br
// colour owns the bottom-left and top-right corners.
void outline(HDC dc, const RECT& r, COLORREF tl, COLORREF br, int width = 1) {
  for (int i = 0; i < width; ++i) {
    hline(dc, r.left + i, r.right - i, r.top + i, tl);
    vline(dc, r.left + i, r.top + i, r.bottom - i, tl);
    hline(dc, r.left + i, r.right - i, r.bottom - 1 - i, br);
    vline(dc, r.right - 1 - i, r.top + i, r.bottom - i, br);
  }
}
RECT inset(RECT r, int n) {
  InflateRect(&r, -n, -n);
  return r;
}
// Centres a square of the given size: 13 in a width of 20 starts at 3 and ends at 16. A square
// larger than the rect sticks out on both sides, as nothing is clipped here.
RECT centred_box(const RECT& in, int size) {
  int x = in.left + (in.right - in.left - size) / 2, y = in.top + (in.bottom - in.top - size) / 2;
  return RECT{x, y, x + size, y + size};
}

// Adding 4 to an unchecked state gives its checked partner, so 6 is pressed and checked, and 7 is
// disabled and checked.
bool pressed(int s) { return s == 2 || s == 6; }
bool checked(int s) { return s == 4 || s == 6 || s == 7; }
bool disabled(int s) { return s == 3 || s == 7; }

void push_look1(HDC dc, RECT r, int s, bool def, int ui_font) {
  COLORREF frame = g_c[kBcFrame];
  if (ui_font) {
    outline(dc, r, frame, frame);
  } else {
    // Without an interface font the frame's lines stop one pixel short at both ends, leaving the
    // four corner pixels undrawn so that the button looks rounded. With one, the frame is a full
    // rectangle and the bevel below is 1 pixel instead of 2.
    hline(dc, r.left + 1, r.right - 1, r.top, frame);
    hline(dc, r.left + 1, r.right - 1, r.bottom - 1, frame);
    vline(dc, r.left, r.top + 1, r.bottom - 1, frame);
    vline(dc, r.right - 1, r.top + 1, r.bottom - 1, frame);
  }
  r = inset(r, 1);
  if (def) {
    outline(dc, r, frame, frame);
    r = inset(r, 1);
  }
  // A pressed button gets a shadow line at the top and left and no highlight, so the face appears
  // sunken.
  if (pressed(s)) {
    hline(dc, r.left, r.right, r.top, g_c[kBcShadow]);
    vline(dc, r.left, r.top, r.bottom, g_c[kBcShadow]);
    fill(dc, RECT{r.left + 1, r.top + 1, r.right, r.bottom}, g_c[kBcFace]);
    return;
  }
  int w = ui_font ? 1 : 2;
  fill(dc, r, g_c[kBcFace]);
  outline(dc, r, g_c[kBcHighlight], g_c[kBcShadow], w);
}

void push_look2(HDC dc, RECT r, int s, bool def) {
  HPEN black = CreatePen(PS_SOLID, 1, RGB(0, 0, 0));
  HGDIOBJ op = SelectObject(dc, black);
  if (def) {
    // Three nested outlines form the thick ring of a default button. The body is inset by 4
    // whether or not the ring is drawn, so it keeps its size and a one-pixel gap separates the
    // two.
    for (int i = 0; i < 3; ++i) {
      HGDIOBJ ob = SelectObject(dc, GetStockObject(NULL_BRUSH));
      RoundRect(dc, r.left + i, r.top + i, r.right - i, r.bottom - i, 15, 15);
      SelectObject(dc, ob);
    }
  }
  RECT in = inset(r, 4);
  HBRUSH fillb = CreateSolidBrush(pressed(s) ? RGB(0, 0, 0) : RGB(255, 255, 255));
  HGDIOBJ ob = SelectObject(dc, fillb);
  RoundRect(dc, in.left, in.top, in.right, in.bottom, 9, 9);
  // Brush and pen are swapped out before they are deleted, since GDI objects must not be deleted
  // while selected.
  SelectObject(dc, ob);
  DeleteObject(fillb);
  SelectObject(dc, op);
  DeleteObject(black);
}

void push_look3(HDC dc, RECT r, int s, bool def) {
  if (def) {
    outline(dc, r, g_c[kBcFrame], g_c[kBcFrame]);
    r = inset(r, 1);
  }
  // Pressing swaps the light and dark sides of both edge rings, which turns the raised bevel into
  // a sunken one while the face stays in place.
  bool p = pressed(s);
  outline(dc, r, p ? g_c[kBcFrame] : g_c[kBcHighlight], p ? g_c[kBcHighlight] : g_c[kBcFrame]);
  r = inset(r, 1);
  outline(dc, r, p ? g_c[kBcShadow] : g_c[kBcFace], p ? g_c[kBcFace] : g_c[kBcShadow]);
  fill(dc, inset(r, 1), g_c[kBcFace]);
}

void square(HDC dc, int x, int y, int n, COLORREF c) { fill(dc, RECT{x, y, x + n, y + n}, c); }

void check_look7(HDC dc, const RECT& g, int s) {
  RECT b = centred_box(g, 13);
  fill(dc, b, g_c[kBcFace]);
  outline(dc, b, g_c[kBcShadow], g_c[kBcHighlight]);
  RECT i1 = inset(b, 1);
  outline(dc, i1, g_c[kBcFrame], g_c[kBcFace]);
  RECT i2 = inset(b, 2);
  // The box was filled with the face colour above, so a pressed or disabled box simply keeps it,
  // and the window colour is added for the other states.
  if (!pressed(s) && !disabled(s)) fill(dc, i2, g_c[kBcWindow]);
  if (!checked(s)) return;
  RECT i3 = inset(b, 3);
  // Draws both diagonals as six overlapping 3-pixel squares, one pixel apart, which gives thick
  // strokes. dx shifts the whole cross right and down.
  auto cross = [&](int dx, COLORREF c) {
    for (int k = 0; k < 6; ++k) {
      square(dc, i3.left + k + dx, i3.top + k + dx, 3, c);
      square(dc, i3.left + k + dx, i3.bottom - 3 - k + dx, 3, c);
    }
  };
  if (disabled(s)) {
    // The highlight copy, moved by one pixel, must come first so that the shadow copy covers it
    // and just an edge shows: the embossed disabled look.
    cross(1, g_c[kBcHighlight]);
    cross(0, g_c[kBcShadow]);
  } else {
    cross(0, g_c[kBcWindowText]);
  }
}

void check_look4(HDC dc, const RECT& g, int s) {
  RECT b = centred_box(g, 13);
  outline(dc, b, g_c[kBcShadow], g_c[kBcHighlight]);
  RECT i1 = inset(b, 1);
  outline(dc, i1, g_c[kBcFrame], g_c[kBcFace]);
  RECT in = inset(b, 2);
  fill(dc, in, (pressed(s) || disabled(s)) ? g_c[kBcFace] : g_c[kBcWindow]);
  if (!checked(s)) return;
  static const int kTops[7] = {3, 4, 5, 4, 3, 2, 1};
  COLORREF c = disabled(s) ? g_c[kBcShadow] : g_c[kBcButtonText];
  // The tick is seven adjacent columns of 3 pixels. Their tops go down from 3 to 5 and back up to
  // 1, so it fills rows 1 to 7 of the 9-pixel interior.
  for (int k = 0; k < 7; ++k) vline(dc, in.left + 1 + k, in.top + kTops[k], in.top + kTops[k] + 3, c);
}

// This look uses fixed black, white and grey rather than the role colours. Pressing shows as a
// second ring inside the first, and the check is two one-pixel diagonals across the whole box.
void check_look9(HDC dc, const RECT& g, int s) {
  RECT b = centred_box(g, 12);
  COLORREF line = disabled(s) ? RGB(0x7F, 0x7F, 0x7F) : RGB(0, 0, 0);
  fill(dc, b, RGB(255, 255, 255));
  outline(dc, b, line, line);
  if (pressed(s)) outline(dc, inset(b, 1), line, line);
  if (checked(s)) {
    for (int k = 0; k < 12; ++k) {
      SetPixel(dc, b.left + k, b.top + k, line);
      SetPixel(dc, b.right - 1 - k, b.top + k, line);
    }
  }
}

// A round glyph of 12 or 13 pixels from rows of role letters.
void ring(HDC dc, const RECT& g, int size, const char* const* rows, const COLORREF* roles) {
  // Digits pick a colour from roles, and other characters leave the pixel alone so that the
  // background shows around the round shape. rows must hold size strings of at least size
  // characters, and roles an entry for each digit used.
  RECT b = centred_box(g, size);
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      char k = rows[y][x];
      if (k >= '0' && k <= '9') SetPixel(dc, b.left + x, b.top + y, roles[k - '0']);
    }
}

void radio_look8(HDC dc, const RECT& g, int s) {
  static const char* kRows[13] = {"....000000...", "..0011111100.", ".011222222330", ".0122222222330",
                                  "012222222223.", "012222222223.", "012222222223.", "012222222223.",
                                  "012222222223.", ".0122222223..", ".00222222233.", "..0333333333.",
                                  "....33333...."};
  // Role 2 is the inside of the circle. Changing that one entry to the face colour shows the
  // pressed and disabled states with the same pixel rows.
  COLORREF roles[4] = {g_c[kBcShadow], g_c[kBcFrame], (pressed(s) || disabled(s)) ? g_c[kBcFace] : g_c[kBcWindow],
                       g_c[kBcHighlight]};
  ring(dc, g, 13, kRows, roles);
  if (!checked(s)) return;
  RECT b = centred_box(g, 13);
  RECT dot{b.left + 4, b.top + 4, b.left + 9, b.top + 9};
  // Two overlapping rectangles, 3 by 5 and 5 by 3, make a 5-pixel dot without its corners; the 3
  // by 3 centre is then filled over them.
  fill(dc, RECT{dot.left + 1, dot.top, dot.right - 1, dot.bottom}, g_c[kBcShadow]);
  fill(dc, RECT{dot.left, dot.top + 1, dot.right, dot.bottom - 1}, g_c[kBcShadow]);
  fill(dc, inset(dot, 1), disabled(s) ? g_c[kBcShadow] : g_c[kBcWindowText]);
  if (disabled(s)) {
    hline(dc, dot.left + 1, dot.right, dot.bottom - 1, g_c[kBcHighlight]);
    vline(dc, dot.right - 1, dot.top + 1, dot.bottom, g_c[kBcHighlight]);
  }
}

void radio_look5(HDC dc, const RECT& g, int s) {
  static const char* kRows[12] = {"....0000....", "..00111100..", ".0112222113.", ".0122222223.",
                                  "012222222233", "012222222233", "012222222233", "012222222233",
                                  ".0122222233.", ".0322222333.", "..33333333..", "....3333...."};
  COLORREF roles[4] = {g_c[kBcShadow], g_c[kBcFrame], (pressed(s) || disabled(s)) ? g_c[kBcFace] : g_c[kBcWindow],
                       g_c[kBcHighlight]};
  ring(dc, g, 12, kRows, roles);
  if (!checked(s)) return;
  RECT b = centred_box(g, 12);
  COLORREF c = disabled(s) ? g_c[kBcShadow] : g_c[kBcButtonText];
  // The same crossed rectangles at an even size: 2 by 4 and 4 by 2 give a 4-pixel dot without
  // corners, centred in the 12-pixel circle.
  fill(dc, RECT{b.left + 5, b.top + 4, b.left + 7, b.top + 8}, c);
  fill(dc, RECT{b.left + 4, b.top + 5, b.left + 8, b.top + 7}, c);
}

// Builds a disc from a full-width middle band of 4 rows that grows taller and narrower in steps.
// At height 12, d is 4 and the rows go 4, 8, 10, 12 while the width goes 12, 10, 8, 4. The steps
// add up to d for the even heights from 6 to 12, which are the sizes radio_look10 uses.
void mac_disc(HDC dc, RECT r, COLORREF c) {
  int d = (r.bottom - r.top - 4) / 2;
  RECT cur{r.left, r.top + d, r.right, r.bottom - d};
  fill(dc, cur, c);
  auto step = [&](int v, int h) {
    cur = RECT{cur.left + h, cur.top - v, cur.right - h, cur.bottom + v};
    fill(dc, cur, c);
  };
  if (d > 2) step(2, 1);
  if (d == 4 || d == 2) step(1, 1);
  if (d > 2) step(1, 2);
  if (d < 3) step(1, 1);
}

void radio_look10(HDC dc, const RECT& g, int s) {
  RECT b = centred_box(g, 12);
  COLORREF line = disabled(s) ? RGB(0x7F, 0x7F, 0x7F) : RGB(0, 0, 0);
  mac_disc(dc, b, line);
  // The white disc leaves a ring of 1 pixel, or 2 when pressed. The dot's inset makes up for that:
  // 10 - 4 and 8 - 2 both give a 6-pixel dot.
  RECT w = inset(b, pressed(s) ? 2 : 1);
  mac_disc(dc, w, RGB(255, 255, 255));
  if (checked(s)) mac_disc(dc, inset(w, pressed(s) ? 1 : 2), line);
}

bool three_d(int look) { return look == 3 || look == 4 || look == 5; }

// One run of label text with its baseline at (x, y): through the presentation's text styles and
// interface fonts, or in the stock font while the presentation is not built.
void label_out(HDC dc, int world, int style, int ui_font, int x, int y, const char* text, COLORREF colour) {
  // The presentation's drawing is tried first; a false result leads to the stock font, where the
  // alignment is set so that y means the baseline in both cases.
  if (presentation_services().label_draw(dc.id, world, style, ui_font, x, y, text, colour | 0x02000000)) return;
  Dc keep(dc);
  SetBkMode(dc, TRANSPARENT);
  SelectObject(dc, GetStockObject(ANSI_VAR_FONT));
  SetTextAlign(dc, TA_BASELINE | TA_LEFT);
  SetTextColor(dc, colour | 0x02000000);
  TextOutA(dc, x, y, text, static_cast<int>(std::strlen(text)));
}

void draw_label(HDC dc, const ButtonType* t, int state, const ButtonLayout& l, const char* text, int world,
                int ui_font) {
  if (!text || !*text) return;
  RECT tr = l.text_rect;
  // The rect's bottom serves as the baseline further down, so shifting the rect moves the text by
  // one pixel along with the pressed button.
  if (pressed(state) && (t->flags & kBtLabelMoves)) OffsetRect(&tr, 1, 1);
  // The style's colour when the label has a style, else black.
  COLORREF colour = (world > 0 && l.style) ? presentation_services().style_colour(world, l.style) & 0xFFFFFF : 0;
  const int look = (t->flags & kBtLook) ? button_effective_look(t->look) : 0;
  // Remembered before colour is changed: black counts as no colour chosen by the style, and just
  // then do the look's own text colours replace it.
  const bool black = colour == 0;
  bool emboss = false;
  if ((t->flags & kBtLook) && three_d(look)) {
    if (disabled(state)) emboss = true;
    else if (black) colour = g_c[kBcButtonText];
  } else if (!(t->flags & kBtCustom)) {
    // The body of look 2 turns black when pressed, so a black label switches to white to stay
    // readable.
    if (pressed(state) && look == 2) colour = black ? RGB(255, 255, 255) : RGB(0, 0, 0);
    if (disabled(state) && black) colour = RGB(0x7F, 0x7F, 0x7F);
  }
  // A label marked for the plug-in host's viewer service is drawn as plain text while no such
  // service runs (this program hosts none).
  if (emboss) {
    // Disabled 3D looks: highlight one pixel right and down, then the style colour (shadow for
    // black) at the text rect itself.
    label_out(dc, world, l.style, ui_font, tr.left + 1, tr.bottom + 1, text, g_c[kBcHighlight]);
    label_out(dc, world, l.style, ui_font, tr.left, tr.bottom, text, black ? g_c[kBcShadow] : colour);
    return;
  }
  label_out(dc, world, l.style, ui_font, tr.left, tr.bottom, text, colour);
}

// Returns out so that the conversion can stand inside a call's argument list. Two rectangles in
// one call need two arrays, as both must be valid at the same time.
int32_t* as_array(const RECT& r, int32_t out[4]) {
  out[0] = r.left;
  out[1] = r.top;
  out[2] = r.right;
  out[3] = r.bottom;
  return out;
}

// A frame of the symbol picture whose id the type holds: rows frame x height, at the graphic
// rect's top-left (centred vertically in the check-box layout), ANDed with flag 0x40, else copied.
void draw_symbol_frame(HDC dc, const ButtonType* t, const ButtonLayout& l) {
  int x = l.graphic_rect.left, y = l.graphic_rect.top;
  // In the check layout a frame 16 pixels high in a 24-pixel rect moves down by 4. The frames lie
  // below one another in the picture, so frame 2 of height 16 is taken from rows 32 to 48.
  if (t->flags & kBtCheckLayout) y += (l.graphic_rect.bottom - l.graphic_rect.top - t->height) / 2;
  int32_t dest[4] = {x, y, x + t->width, y + t->height};
  int32_t src[4] = {0, l.frame * t->height, t->width, (l.frame + 1) * t->height};
  presentation_services().sym_stretch_draw(dc.id, t->look, dest, src, (t->flags & kBtPixelHit) ? 0 : 3, 1);
}

// A frame of the type's picture strip drawn into the graphic rect.
void draw_strip_frame(HDC dc, const ButtonType* t, const ButtonLayout& l, int world) {
  // For this kind of type look holds a picture number, and the picture is looked up in a world;
  // without either there is nothing to draw.
  if (!t->look || world <= 0) return;
  RECT src = button_frame_rect(l.frame, t->width, t->height);
  int32_t d[4], s4[4];
  presentation_services().picture_draw_part(dc.id, world, static_cast<uint16_t>(t->look), as_array(l.graphic_rect, d),
                                            as_array(src, s4));
}

}  // namespace

void button_face_colors(HDC dc, COLORREF out[kBcCount]) {
  // This table and kSys run in the same role order, so a new role needs an entry at the same place
  // in both.
  static const COLORREF kFixed[kBcCount] = {0xFFFFFF, 0x000000, 0xC0C0C0, 0xFFFFFF, 0x808080, 0x000000, 0x000000};
  static const int kSys[kBcCount] = {COLOR_WINDOW,  COLOR_WINDOWFRAME, COLOR_BTNFACE,  COLOR_BTNHIGHLIGHT,
                                     COLOR_BTNSHADOW, COLOR_BTNTEXT,   COLOR_WINDOWTEXT};
  bool fixed = false;
  // On a 256-colour display whose palette has given up its static colours, the system colours
  // cannot be relied on, so the fixed set is used. A null dc skips this test.
  if (dc && GetDeviceCaps(dc, BITSPIXEL) * GetDeviceCaps(dc, PLANES) == 8 && GetSystemPaletteUse(dc) == SYSPAL_NOSTATIC)
    fixed = true;
  int world = script_services().current_piece_slot();
  // The option's bit reads as 0 or 1.
  if (!world || !node_get_prop(node_id(world, 1), kPropSystemButtonColours)) fixed = true;
  for (int i = 0; i < kBcCount; ++i) out[i] = fixed ? kFixed[i] : GetSysColor(kSys[i]);
}

// Looks 1 to 3 are push buttons, 4, 7 and 9 check boxes, and 5, 8 and 10 radio buttons; other
// numbers draw nothing. The palette is filled here too because this function can be called without
// button_draw_items.
void button_draw_look(HDC dc, int look, int state, const RECT& r, bool is_default, int ui_font) {
  button_face_colors(dc, g_c);
  Dc keep(dc);
  switch (look) {
    case 1: push_look1(dc, r, state, is_default, ui_font); break;
    case 2: push_look2(dc, r, state, is_default); break;
    case 3: push_look3(dc, r, state, is_default); break;
    case 4: check_look4(dc, r, state); break;
    case 5: radio_look5(dc, r, state); break;
    case 7: check_look7(dc, r, state); break;
    case 8: radio_look8(dc, r, state); break;
    case 9: check_look9(dc, r, state); break;
    case 10: radio_look10(dc, r, state); break;
    default: break;
  }
}

void button_draw_items(const ButtonType* t, HDC dc, int options, int state, const ButtonLayout& l, const char* text,
                       int ui_font, int world) {
  if (!t) return;
  // Filled here as well as in button_draw_look, because the label needs the colours even when no
  // look is drawn. The graphic goes first so that the label lies on top of it.
  button_face_colors(dc, g_c);
  if (l.graphic) {
    if (t->flags & kBtLook)
      button_draw_look(dc, button_effective_look(t->look), state, l.graphic_rect, (options & kDrawDefault) != 0, ui_font);
    else if (t->flags & kBtSymbol)
      draw_symbol_frame(dc, t, l);
    else if (t->flags & kBtCustom)
      draw_strip_frame(dc, t, l, world);
  }
  if (l.label) draw_label(dc, t, state, l, text, world, ui_font);
}

void button_draw(HDC dc, ButtonTypeId id, const char* text, int state, const RECT& rect, int options, void*) {
  if (!dc) return;
  // The id's high word is the world and its low word the type: 0x00030012 is type 18 in world 3.
  // World 0 means the current piece.
  int world = static_cast<int>(id >> 16);
  if (world == 0) world = script_services().current_piece_slot();
  if (world <= 0 && (id & 0xFFFF) >= kBuiltinButtonTypes) return;  // a file's type needs its file
  ButtonType* t = button_type_lock(id);
  if (!t) return;
  ButtonLayout l;
  // A failed layout skips the drawing but still reaches the release below, which has to pair with
  // the lock above.
  if (button_layout(t, state, rect, text, options, 0, &l, world))
    button_draw_items(t, dc, options, state, l, text, 0, world);
  button_type_release(id, t, false);
}
