// The event selections of event responses in a q5pack description (interact_yaml.h).
#include "interact_yaml.h"

#include <vector>

#include "build/interactbuild.h"
#include "yaml_check.h"

// Turns an icon's events list into PieceEventSelection entries, then hands the complete list to
// piece_event_selections, which works on the icon. Sender and event names pass through
// to_code_page first. A list refused while it is being read throws before the icon is touched.
void event_selections_of_yaml(const YAML::Node& n, PieceIcon* icon,
                              const std::function<std::string(const std::string&, const YAML::Node&)>& to_code_page) {
  if (!n.IsSequence()) throw q5yaml::Bad("events must be a list" + q5yaml::at(n));
  std::vector<PieceEventSelection> list;
  for (const auto& s : n) {
    q5yaml::check(s, {"sender", "icon", "events"}, "an event selection");
    PieceEventSelection sel;
    // Must come before the chain below, which tries sender first and would silently drop an icon
    // given beside it.
    if (s["sender"] && s["icon"]) throw q5yaml::Bad("an event selection names a sender or an icon, not both" + q5yaml::at(s));
    if (const YAML::Node name = s["sender"]) {
      if (!name.IsScalar()) throw q5yaml::Bad("sender must be a text" + q5yaml::at(name));
      sel.sender = to_code_page(name.Scalar(), name);
    } else if (const YAML::Node i = s["icon"]) {
      sel.icon = uint16_t(q5yaml::num(i, 1, 65535, "icon"));
    } else {
      throw q5yaml::Bad("an event selection needs its sender or icon" + q5yaml::at(s));
    }
    // The key is optional: without it the selection is kept with no event names added.
    if (const YAML::Node ev = s["events"]) {
      if (!ev.IsSequence()) throw q5yaml::Bad("events of a selection must be a list of names" + q5yaml::at(ev));
      for (const auto& e : ev) {
        if (!e.IsScalar()) throw q5yaml::Bad("an event name must be a text" + q5yaml::at(e));
        sel.events.push_back(to_code_page(e.Scalar(), e));
      }
    }
    list.push_back(std::move(sel));
  }
  std::string why;
  if (!piece_event_selections(list, icon, &why)) throw q5yaml::Bad(why + q5yaml::at(n));
}
