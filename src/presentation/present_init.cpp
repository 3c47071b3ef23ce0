// Start-up of the presentation's picture tables and converters.
#include "presentation/present_init.h"

#include "presentation/formats/pigswap.h"
#include "storage/records/recpack.h"
#include "foundation/errcodes.h"
#include "storage/records/swap.h"

namespace {
int32_t convert_picture(RecordBody* body, int direction) {
  return pig_swap(body->body, body->slot, direction) == 0 ? 0 : kErrDamaged;
}
}  // namespace

bool pig_tables_init() { return swap_register_type(52, convert_picture); }

void pig_tables_term() {}
