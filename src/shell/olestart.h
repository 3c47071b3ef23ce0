// OLE for a piece that holds OLE objects: its support library is looked for and, when it cannot
// be had, the user is told and may show where it is.
//
// Owns: whether OLE is off for the rest of the run.
// Promises: a piece whose index record says it uses no OLE (its second word 0) never looks for
// the support library. The library is taken only when it loads and exports every one of its
// twenty functions; anything else tells the user (message 203: "&Browse" asks where it is and
// tries that file, "&Continue Without OLE" gives up). No OLE runtime exists on this platform, so
// even a support library that is taken does not start OLE: it is freed again, and OLE stays off
// for the run (nobody is asked again). Displays then show the pictures stored with their OLE
// objects.
#pragma once

// 0 when the user gave up on the support library (or its name could not be had), else 1: no
// piece open, a piece without OLE, OLE already off, or the library found.
int ole_start();
