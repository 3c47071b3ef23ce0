// Piece access, the piece entry and alerts for plug-ins.
#pragma once

namespace plux {

const void* host_alert_ops();
const void* host_piece_entry_ops();
const void* host_piece_access_ops();

}  // namespace plux
