// The text-entry field of an interaction: an editable text shown as the interaction's display
// object of kind 2, taking the typing, editing keys, mouse selection and clipboard commands the
// engine hands it.
//
// Owns: the field objects (one per interaction) and their text objects, the entry marker beside
// an active field, and the refusal of typing that would grow the text past the field's height.
// Promises: a field's text never grows past 32766 bytes or past its maximum number of characters;
// an inactive field takes no input; erasing a field frees its text object once.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/services.h"

// What the engine can ask of a field (the `op` of `entry_field_op`).
enum EntryFieldOp : int {
  kFieldExists = 0, kFieldActivate = 1, kFieldKey = 2, kFieldChar = 3, kFieldMouseDown = 4,
  kFieldMouseDrag = 5, kFieldMouseUp = 6, kFieldCopy = 7, kFieldCut = 8, kFieldPaste = 9, kFieldErase = 10,
  kFieldCharCount = 11, kFieldSelectAll = 12, kFieldKeep = 13, kFieldContains = 14, kFieldLineHeight = 15,
};
// kFieldChar answers: 0 not taken, 1 inserted, 2 refused (the field is full to its height).

int entry_field_create(const EntryFieldSpec* spec);
int entry_field_op(int32_t interaction, int op, int32_t arg, int32_t x, int32_t y);
int entry_field_text(int32_t interaction, char* out, int size);
void entry_field_set_text(int32_t interaction, const char* text);
// Drops every field's text object (the display list is going).
void entry_fields_reset();
