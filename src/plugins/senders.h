// Event senders: the plug-in objects that sent the piece events, each registered as it sends its
// first event (one reference held) and unregistered when the plug-ins stop or the piece closes.
// A reply goes only to a registered sender, through its event-sender interface. Apart from them,
// the senders a piece can choose events from (sprite icons and the classes of the class registry
// that have the event-sender interface), each class's table read once through an object of its
// own kept until the plug-ins stop.
#pragma once

#include <cstdint>

#include "q5w/plux.h"

struct ExprValue;

namespace plux {

// PostEvent / PostEventWithReply of piece access: the event is converted and handed to the
// piece's event queue; 0 or a Vux error.
// A sprite's event names its icon and comes as from "Icon " and the icon's title (`icon_name`).
VuxResult sender_post_event(int32_t name, VuxUnknown* sender, int32_t count, const VuxValue* args, bool wants_reply,
                            intptr_t reply, int32_t sender_icon = 0, const char* icon_name = nullptr);
// The reply to sender `handle` (a handle this table gave); false when it names no live sender.
bool sender_reply(int32_t handle, int32_t event_symbol, const ExprValue* value, int32_t refcon);
int sender_count();
// The senders a piece can select events of, as the services' `event_sender_info` tells them:
// the open piece's sprite icons whose asset type has an event table ("Icon " and the title), then
// the classes of the class registry with the event-sender interface ("Plux " and the name), live
// or not.
int32_t sender_info(int32_t what, int32_t n, int32_t m, char* text, int32_t size);
void senders_clear();

}  // namespace plux
