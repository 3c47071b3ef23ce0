// The word stemmer (see stemmer.h).
#include "presentation/text/stemmer.h"

#include <cstdint>
#include <cstring>

#include "platform/win32/resource.h"
#include "platform/win32/text.h"

namespace {

constexpr int kFormEntry = 18;  // u16 base-form number, then the form in 16 bytes
constexpr int kBaseEntry = 16;
constexpr int kWordField = 16;

struct Irregulars {
  const uint8_t* forms = nullptr;
  int form_count = 0;
  const uint8_t* bases = nullptr;
  int base_count = 0;
};
Irregulars g_table;

const uint8_t* lock_rcdata(int id, int* size) {
  HMODULE m = platform_program_instance();
  HRSRC r = FindResourceA(m, MAKEINTRESOURCEA(id), MAKEINTRESOURCEA(10));
  if (!r) return nullptr;
  HGLOBAL h = LoadResource(m, r);
  if (!h) return nullptr;
  *size = static_cast<int>(SizeofResource(m, r));
  return static_cast<const uint8_t*>(LockResource(h));
}

bool in(const char* set, char c) { return c && std::strchr(set, c) != nullptr; }

// m(w), counted up to 2.
int measure(const char* w, int n) {
  if (n <= 0) return 0;
  bool vowel = in("aeiou", w[0]);
  int m = 0;
  for (int i = 1; i < n && m < 2; ++i) {
    if (vowel) {
      if (!in("aeiou", w[i])) {
        ++m;
        vowel = false;
      }
    } else if (in("aeiouy", w[i])) {
      vowel = true;
    }
  }
  return m;
}

// Consonant, vowel, consonant (not w, x or y) in the three letters before position p.
bool cvc(const char* w, int p) {
  return p >= 3 && !in("aeiou", w[p - 3]) && in("aeiou", w[p - 2]) && !in("aeiouwxy", w[p - 1]);
}

bool has_vowel(const char* w, int n) {
  if (n <= 0) return false;
  if (in("aeiou", w[0])) return true;
  for (int i = 1; i < n; ++i)
    if (in("aeiouy", w[i])) return true;
  return false;
}

bool ends_with(const char* w, int n, const char* suffix) {
  const int k = static_cast<int>(std::strlen(suffix));
  return n >= k && std::memcmp(w + n - k, suffix, static_cast<size_t>(k)) == 0;
}

// A stem of length n ending in a doubled consonant: drops the second letter where it is not
// f, s or z. True when the rule applied (nothing more is done then).
bool undouble(char* w, int* n) {
  const int l = *n;
  if (l <= 2 || w[l - 1] != w[l - 2] || in("aeiouy", w[l - 1])) return false;
  if (l > 3 && !in("fsz", w[l - 1])) w[--*n] = 0;
  return true;
}

void set_len(char* w, int* n, int len) {
  *n = len;
  w[len] = 0;
}

void append_e(char* w, int* n) {
  w[(*n)++] = 'e';
  w[*n] = 0;
}

// The -ed rule on a word of length n (not ending in -eed).
void strip_ed(char* w, int* n) {
  set_len(w, n, *n - 2);
  if (undouble(w, n)) return;
  if (w[*n - 1] == 'i') {
    if (*n > 1) w[*n - 1] = 'y';
  } else {
    if (w[*n - 1] == 'v') w[*n - 1] = 'f';
    if (cvc(w, *n)) append_e(w, n);
  }
}

// The -ing rule; a stem without a vowel keeps the word whole.
void strip_ing(char* w, int* n) {
  const int before = *n;
  if (!has_vowel(w, before - 3)) return;
  set_len(w, n, before - 3);
  if (undouble(w, n)) return;
  if (w[*n - 1] == 'v') w[*n - 1] = 'f';
  if (w[*n - 1] != 'y') {
    if (cvc(w, *n)) append_e(w, n);
  } else if (before == 5 && *n >= 2 && in("dhltv", w[*n - 2])) {
    w[*n - 1] = 'i';
    append_e(w, n);
  }
}

void strip_s(char* w, int* n) {
  if (w[*n - 2] != 'e') {
    set_len(w, n, *n - 1);
  } else if (ends_with(w, *n, "ches") || ends_with(w, *n, "shes") || ends_with(w, *n, "sses") ||
             ends_with(w, *n, "zzes")) {
    set_len(w, n, *n - 2);
  } else if (ends_with(w, *n, "ies")) {
    set_len(w, n, *n - 3);
    w[(*n)++] = 'y';
    w[*n] = 0;
  } else {
    set_len(w, n, *n - 1);
  }
}

}  // namespace

int stemmer_init() {
  int forms_size = 0;
  int bases_size = 0;
  const uint8_t* forms = lock_rcdata(100, &forms_size);
  const uint8_t* bases = lock_rcdata(101, &bases_size);
  if (!forms || !bases) {
    g_table = Irregulars{};
    return 0;
  }
  g_table = Irregulars{forms, forms_size / kFormEntry, bases, bases_size / kBaseEntry};
  return 1;
}

void stemmer_free() { g_table = Irregulars{}; }

const char* irregular_base(const char* form) {
  if (!g_table.forms || !form) return nullptr;
  char key[kWordField + 1];
  int lo = 0;
  int hi = g_table.form_count - 1;
  while (lo <= hi) {
    const int mid = (lo + hi) / 2;
    const uint8_t* e = g_table.forms + mid * kFormEntry;
    std::memcpy(key, e + 2, kWordField);
    key[kWordField] = 0;
    const int c = lstrcmpA(form, key);
    if (c == 0) {
      const int base = e[0] | e[1] << 8;
      if (base >= g_table.base_count) return nullptr;
      return reinterpret_cast<const char*>(g_table.bases + base * kBaseEntry);
    }
    if (c < 0)
      hi = mid - 1;
    else
      lo = mid + 1;
  }
  return nullptr;
}

int word_stem(char* out, const char* word) {
  int n = 0;
  for (; word[n]; ++n) out[n] = (word[n] >= 'A' && word[n] <= 'Z') ? static_cast<char>(word[n] + 32) : word[n];
  out[n] = 0;
  if (n <= 2) return 0;
  if (ends_with(out, n, "'s")) set_len(out, &n, n - 2);
  if (n <= 3) return 0;

  bool applied = true;
  if (ends_with(out, n, "ed")) {
    if (!ends_with(out, n, "eed")) strip_ed(out, &n);
  } else if (ends_with(out, n, "ing") && n >= 5) {
    strip_ing(out, &n);
  } else if (ends_with(out, n, "s") && out[n - 2] != 's') {
    strip_s(out, &n);
  } else {
    applied = false;
  }

  if (!applied) {
    if (const char* base = irregular_base(out)) {
      // A base form is at most one letter longer than its irregular form (left -> leave), which
      // the caller's room for the word's length plus two bytes holds.
      const size_t len = strnlen(base, kWordField);
      if (static_cast<int>(len) <= n + 1) {
        std::memcpy(out, base, len);
        out[len] = 0;
        return 0;
      }
    }
  }

  if (n <= 2) return 0;
  if (ends_with(out, n, "ll")) {
    set_len(out, &n, n - 1);
  } else if (out[n - 1] == 'e') {
    const int stem = n - 1;
    const int m = measure(out, stem);
    if (m > 1 || (m == 1 && !cvc(out, stem))) set_len(out, &n, stem);
    if (out[stem - 1] == 'v') out[stem - 1] = 'f';
  }
  return 0;
}
