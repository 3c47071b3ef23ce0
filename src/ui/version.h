// The version text: the program's version, its platform and the text mode, as the about box, the
// diagnostic log, a system variable and plug-in help show it.
#pragma once

// The text "version (platform)mode" from the string table: strings 3, 4, 1, 5 and 6 joined (255
// characters at most), the platform ("MMX(tm) technology" when `mmx_aware` and MMX is usable,
// else "32-bit"), and " (2-byte)" in double-byte text mode, filled into format string 2. Empty
// when the version, the platform or the format is missing. Bounded by `size`.
void version_text(char* buffer, int size, bool mmx_aware);
// The same with the platform chosen by the MMX test.
void get_version_text(char* buffer, int size);
