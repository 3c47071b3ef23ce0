// Embedded expressions in text: spans of a text object (ranges of kind 4) that show the current
// value of an expression stored in one of the displaying icon's properties.
//
// Owns: evaluating the spans (each through the icon it stands for, with the displaying icon as the
// variable store's linking icon for the duration), writing a value into its span in the number
// format of the text there, blanking spans and restoring their markers, and the span queries.
// Promises: a span keeps covering exactly its value's characters after every write (an empty
// value leaves one hidden marker character, so the span survives); the text never grows past
// 32766 bytes; a failed evaluation writes the empty text.
#pragma once

#include <cstdint>

#include "presentation/text/editrec.h"

struct ExprValue;

// Modes of a refresh.
enum : int { kEmbedEvaluate = 0, kEmbedRestoreMarkers = 1, kEmbedBlank = 2 };

// Walks every span: mode 0 evaluates spans with an expression and empties those without; mode 1
// puts a backslash into spans without an expression; mode 2 empties every span. The number of
// spans written.
int text_refresh_embedded(EditRecord* e, int32_t icon, int mode);
// Evaluates the expression `id` for the icon and writes its value into span `n` (0-based index
// into the ranges).
void text_embed_eval_run(EditRecord* e, int32_t icon, int id, int n);
// Writes a value's text into span n (ranges index).
void text_embed_put_value(EditRecord* e, const ExprValue* value, int n);
void text_embed_put_text(EditRecord* e, const char* text, int n);
// Writes a value into the span of expression `id` without evaluating; -1 always.
int text_embed_update_one(EditRecord* e, int id, const ExprValue* value);
// The ranges index of the span of expression `id`, or -1.
int text_embed_find_run(const EditRecord* e, int id);
int text_embed_count(const EditRecord* e);
// The lowest and highest expression numbers over the spans of kinds 4 and 5; false when none.
bool text_embed_id_range(const EditRecord* e, int* lowest, int* highest);
