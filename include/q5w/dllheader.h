/* dllheader.h: the description an external function library may carry for the q5w player.
 *
 * An external function library is a native shared object that pieces call through their
 * external function declarations (docs/plugins.md). Besides its exported routines it may describe
 * itself in a section named "q5w_dll_header": entries, each a name and its bytes, that the player
 * reads without running any of the library's code.
 *
 *  - The entry named "#1" is the alias list: NUL-terminated lines ended by an empty line. A line
 *    is a function's name alone, or a name, "=" and the name under which the library exports the
 *    routine (blanks and tabs after "=" are skipped; each part is read up to 40 characters).
 *  - An entry named after a function (or after its declared entry text) holds three
 *    NUL-terminated strings: the file name of the library that provides the routine (empty: this
 *    library), the result letter, and the argument letters (empty: no prototype).
 *
 * Names are compared without regard to case. Write each entry with Q5W_DLL_HEADER at file
 * scope, giving a C identifier of your own, the entry's name and its bytes as one string literal:
 *
 *   Q5W_DLL_HEADER(aliases, "#1", "Double=ext_twice\0");
 *   Q5W_DLL_HEADER(triple, "Triple", "\0L\0L");
 *
 * Layout of one entry (what the macro writes, 4-byte aligned; anything between entries is skipped):
 * 8 bytes "Q5WDLH1\0", the name (48 bytes, NUL-terminated), a 32-bit little-endian byte count,
 * then that many bytes (the literal with its final NUL).
 */
#ifndef Q5W_DLLHEADER_H
#define Q5W_DLLHEADER_H

#include <stdint.h>

#define Q5W_DLL_HEADER_SECTION "q5w_dll_header"
#define Q5W_DLL_HEADER_MAGIC "Q5WDLH1"

/* Kept by a linker that drops unused sections (--gc-sections) where the compiler can say so. */
#if defined(__has_attribute)
#if __has_attribute(retain)
#define Q5W_DLL_HEADER_KEEP __attribute__((retain))
#endif
#endif
#ifndef Q5W_DLL_HEADER_KEEP
#define Q5W_DLL_HEADER_KEEP
#endif

#define Q5W_DLL_HEADER(ident, name, bytes)                                                             \
  __attribute__((section(Q5W_DLL_HEADER_SECTION), used, aligned(4))) Q5W_DLL_HEADER_KEEP static const struct { \
    char magic[8];                                                                            \
    char entry_name[48];                                                                      \
    uint32_t size;                                                                            \
    char data[sizeof(bytes)];                                                                 \
  } ident = {Q5W_DLL_HEADER_MAGIC, name, sizeof(bytes), bytes}

#endif
