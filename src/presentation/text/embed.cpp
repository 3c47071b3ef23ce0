// Embedded expressions in text.
#include "presentation/text/embed.h"

#include <algorithm>
#include <string>
#include <vector>

#include "foundation/services.h"
#include "presentation/text/styles.h"
#include "script/lang/expr.h"
#include "script/lang/value.h"
#include "script/vars/varstore.h"
#include "storage/nodes/nodeprop.h"

namespace {
// Writes text into the expression spans of an edit record and keeps each span's bounds in step
// with what was written. text_refresh_embedded chooses an action per span by mode; an evaluated
// span goes through text_embed_eval_run, which runs the stored code, then text_embed_put_value,
// which turns the result into text, and ends in text_embed_put_text, which does the replacement.
// Spans are addressed by their index in e->ranges, so an expression number has to be looked up
// with text_embed_find_run first.
int16_t i16(int v) { return static_cast<int16_t>(v); }
}  // namespace

void text_embed_put_text(EditRecord* e, const char* text, int n) {
  if (!e || n < 0 || n >= static_cast<int>(e->ranges.size())) return;
  const TextRange span = e->ranges[size_t(n)];
  const int len = e->text_length();
  const int start = std::clamp<int>(span.start, 0, len);
  const int end = std::clamp<int>(span.end, start, len);
  const std::string with = text ? text : "";
  const int before = len;
  edit_replace_text(e, with.c_str(), start, end);
  // The span covers exactly what was written (a marker "{" when the value is empty).
  TextRange& g = e->ranges[size_t(n)];
  g.start = i16(start);
  // The end moves by the change in text length: a span 3..5 in a 10-byte text that receives "abcd"
  // makes the text 12 bytes long, so the end becomes 5 + 2 = 7.
  g.end = i16(std::clamp(end + (e->text_length() - before), start, e->text_length()));
}

void text_embed_put_value(EditRecord* e, const ExprValue* value, int n) {
  if (!e || n < 0 || n >= static_cast<int>(e->ranges.size())) return;
  ExprValue v;
  value_init(&v);
  // The conversion below works in place, so it runs on a private copy and the caller's value stays
  // as it was.
  if (value && value_copy(&v, value) != 0) value_init(&v);
  if (value_type(&v) != VT_TEXT) {
    // Numbers take the number format of the text where the span starts.
    const int style = e->runs.empty() ? 0 : e->runs[size_t(edit_run_at(e, e->ranges[size_t(n)].start))].style;
    const bool styled = (style_get_defined(style, e->style_table) & kStyleNumberFormat) != 0;
    value_convert_scalar(&v, VT_TEXT, styled ? 0 : 1, styled ? style_get_number_format(style, e->style_table) : 0);
  }
  std::string text;
  if (value_type(&v) == VT_TEXT) {
    // The lock lives in this inner block so that it is gone before value_free runs; the text is
    // copied out first.
    TextLock t(&v);
    text = t.get() ? t.get() : "";
  }
  value_free(&v);
  text_embed_put_text(e, text.c_str(), n);
}

void text_embed_eval_run(EditRecord* e, int32_t icon, int id, int n) {
  if (!e) return;
  // Without a linked icon the span keeps its present text.
  const int32_t context = engine_services().linked_icon(icon);
  if (!context) return;
  ExprValue v;
  value_init(&v);
  uint16_t len = 0;
  void* data = node_prop_lock(NodeId(context), uint16_t(id), &len);
  if (data) {
    // The code is copied so that the property can be unlocked before the evaluation runs.
    std::vector<uint8_t> code(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + len);
    node_prop_unlock(NodeId(context), uint16_t(id), 0, data);
    // Names inside library code resolve against the piece through the displaying icon.
    expr_context_icon_set(icon);
    const int rr = value_eval_code(context, code.data(), uint32_t(code.size()), &v, 1);
    if (rr != 0) {
      value_free(&v);
      value_init(&v);
    }
    expr_context_icon_set(0);
  }
  text_embed_put_value(e, &v, n);
  value_free(&v);
}

int text_refresh_embedded(EditRecord* e, int32_t icon, int mode) {
  if (!e) return 0;
  int written = 0;
  for (size_t k = 0; k < e->ranges.size(); ++k) {
    const TextRange g = e->ranges[k];
    if (g.kind != kRangeExpression) continue;
    const int id = int(g.value & 0xFFFF);
    ++written;
    if (mode == kEmbedBlank) {
      text_embed_put_text(e, "", int(k));
    } else if (mode == kEmbedRestoreMarkers) {
      // Spans that have an expression are left alone in this mode and taken back out of the count.
      if (!id) text_embed_put_text(e, "\\", int(k));
      else --written;
    } else if (id) {
      text_embed_eval_run(e, icon, id, int(k));
    } else {
      text_embed_put_text(e, "", int(k));
    }
  }
  return written;
}

int text_embed_find_run(const EditRecord* e, int id) {
  if (!e) return -1;
  for (size_t k = 0; k < e->ranges.size(); ++k)
    if (e->ranges[k].kind == kRangeExpression && int(e->ranges[k].value & 0xFFFF) == id) return int(k);
  return -1;
}

int text_embed_update_one(EditRecord* e, int id, const ExprValue* value) {
  const int n = text_embed_find_run(e, id);
  // When two spans carry the same number, only the first in ranges order is updated.
  if (n >= 0) text_embed_put_value(e, value, n);
  return -1;
}

int text_embed_count(const EditRecord* e) {
  int c = 0;
  if (e)
    for (const TextRange& g : e->ranges) c += g.kind == kRangeExpression;
  return c;
}

bool text_embed_id_range(const EditRecord* e, int* lowest, int* highest) {
  bool any = false;
  int lo = 0, hi = 0;
  if (e) {
    for (const TextRange& g : e->ranges) {
      if (g.kind != kRangeExpression && g.kind != kRangeLinkParam) continue;
      const int id = int(g.value & 0xFFFF);
      if (!any || id < lo) lo = id;
      if (!any || id > hi) hi = id;
      any = true;
    }
  }
  if (lowest) *lowest = lo;
  if (highest) *highest = hi;
  return any;
}
