// The word index of an icon: the set of the keys of the stemmed words of its texts, stored as a
// Golomb-coded set over 500009 possible keys (or a plain bitmap when that is smaller).
//
// Owns: the key function, the stored item (a little-endian length word, a 3-byte header with the
// plain flag and the key count, then a big-endian bit stream), the lookup and the encoder.
// Promises: a lookup reads only inside the item it is given (a damaged item answers 128, never
// reads past its length); a key absent from the index is certainly absent from the texts.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr uint32_t kWordKeyUniverse = 500009;
inline constexpr int kWordIndexPlainBytes = 62503;

// The 24-bit key of a (non-empty) word.
uint32_t word_key(const char* word);

// 1 present, 2 absent, 3 out of memory, 128 a damaged item. `item` holds `size` bytes.
int word_index_contains(const uint8_t* item, size_t size, uint32_t key);

struct WordIndexBuilder;
using WordIndexAlloc = void* (*)(size_t bytes);
using WordIndexFree = void (*)(void* block);

// A builder with no keys, its memory from `allocate`; null when out of memory.
WordIndexBuilder* word_index_builder_new(WordIndexAlloc allocate, WordIndexFree release);
// Adds a key (reduced modulo the key universe).
void word_index_builder_add(WordIndexBuilder* b, uint32_t key);
// Encodes the set into a new item from the builder's allocator (*item, *length) and frees the
// builder. 0 ok, 3 out of memory (the builder is freed either way).
int word_index_builder_finish(WordIndexBuilder* b, uint8_t** item, size_t* length);
