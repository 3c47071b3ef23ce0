// The system variables that read display objects: DisplayX, DisplayY, DisplayLeft, DisplayTop,
// DisplayWidth, DisplayHeight, Layer and KeyboardFocus, installed into the variable table at
// start-up.
#pragma once

void display_variables_install();
