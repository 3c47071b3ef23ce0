// q5dump --extfn: the external functions a piece declares.
#pragma once

// Prints every declared function of the piece in `slot`: its number and name, then its entry
// name, prototype and library file where the lists hold them. 0, or 1 when the piece holds none.
int extfn_dump(int slot);
