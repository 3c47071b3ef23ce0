// Start-up and shutdown of the presentation: what it registers with the layers below.
#pragma once

#include "foundation/services.h"

// Registers the picture converter in the byte-order table (record type 52); true on success.
bool pig_tables_init();
void pig_tables_term();
// The presentation's byte-order converters alone (pictures, record type 52; text objects in
// icon properties), for programs that write pieces: what pig_tables_init and the text services
// register.
bool present_converters_register();
// Fills the display entries of the presentation's services table.
void display_services_fill(PresentationServices* s);
// Closing the presentation: every display object is told it goes (message 12) and released, the
// screen forgets its window and its buffers, the update areas are dropped.
void presentation_release();
