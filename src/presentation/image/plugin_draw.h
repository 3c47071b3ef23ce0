// What the plug-in host's graphics contexts, piece access and palette operations draw with:
// transparency masks of a plug-in's DIB, a device context's bitmap as a DIB, display pictures
// as DIBs and metafiles, and the current palette.
#pragma once

struct PresentationServices;

void plugin_draw_services_fill(PresentationServices* s);
