// What the shell and the foundation call in the presentation.
//
// Owns: nothing; it gathers the presentation operations the start-up chains and the string
// operations use, as far as the presentation provides them today: the locale formats of WIN.INI
// (`locale_init`, the early chain's locale step) and the character sets of number texts. The
// presentation's other start-up and shutdown steps (fonts, character maps, bitmap cache, palettes,
// text styles, stemmer, pictures, printing) are not built yet and stand in the chains as not built.
#pragma once

#include "presentation/locale.h"
