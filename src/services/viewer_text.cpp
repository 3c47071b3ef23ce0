// The viewer's text renderer (see viewer_text.h).
#include "services/viewer_text.h"

#include "plugins/host.h"
#include "presentation/text/editrec.h"
#include "presentation/text/packedtext.h"
#include "presentation/text/textlayout.h"

namespace {

// Offers a text renderer as a class of the built-in library and draws packed text records through
// it. text_renderer_register adds the class, and text_renderer_new then asks the host session for
// an instance by the same class and interface ids. Draw does all its work in one call: it unpacks
// the record, moves, lays out and draws it, then destroys it.
constexpr VuxGuid kClsidRenderer = VUX_GUID_INIT(0x51C0A7E6, 0x0F5D, 0x4C36, 0x9B, 0x2E, 0x51, 0x7A, 0x11, 0x03, 0x5D, 0x01);
constexpr VuxGuid kIidRenderer = VUX_GUID_INIT(0x51C0A7E7, 0x0F5D, 0x4C36, 0x9B, 0x2E, 0x51, 0x7A, 0x11, 0x03, 0x5D, 0x01);

VuxResult not_offered() { return VUX_E_UNSUPPORTED; }

VuxResult draw_text(VuxTextRenderer*, VuxGraphicsContext* gc, const uint8_t* text, uint32_t size, int32_t style_table,
                    const VuxRect* at) {
  if (!gc || !text || !size) return VUX_E_NOT_FOUND;
  VuxContextDescription d{};
  if (VuxResult r = gc->ops->Description(gc, &d)) return r;
  // Checked before unpacking, so these early returns have no record to destroy.
  if (d.kind == 2 || !d.dc) return VUX_E_UNSUPPORTED;
  EditRecord* e = text_unpack_ptr(text, size, style_table, nullptr);
  if (!e) return VUX_E_BAD_STATE;
  // Shifts by the difference, so the text's top left corner lands on that of `at`: a layout left
  // of 10 and a target of 50 move it by 40. The right and bottom of `at` are not used.
  if (at) edit_shift(e, at->left - e->layout_rect.left, at->top - e->layout_rect.top);
  text_layout(e);
  text_draw(e, HDC(static_cast<uint32_t>(d.dc)), nullptr);
  edit_destroy(e);
  return VUX_OK;
}

VuxTextRendererOps make_ops() {
  VuxTextRendererOps t{};
  t.QueryInterface = plux::hio_query;
  t.AddRef = plux::hio_addref;
  t.Release = plux::hio_release;
  // Fills the unused slots so that calling one gets a result code instead of going through a null
  // pointer.
  for (VuxNotOffered& s : t.NotOffered3to17) s = not_offered;
  t.Draw = draw_text;
  return t;
}
const VuxTextRendererOps kOps = make_ops();
const void* ops() { return &kOps; }

const plux::HostInterface kInterfaces[] = {{kIidRenderer, ops}};
const plux::HostClass kClass = {"VuxTextRendererClass", kClsidRenderer, 0, nullptr, nullptr, kInterfaces, 1};

}  // namespace

VuxResult text_renderer_new(VuxTextRenderer** out) {
  *out = nullptr;
  void* p = nullptr;
  if (VuxResult r = plux::plugin_create_instance(plux::vux_host_session(), kClsidRenderer, kIidRenderer, &p)) return r;
  *out = static_cast<VuxTextRenderer*>(p);
  return VUX_OK;
}

void text_renderer_register() { plux::builtin_add_class(&kClass); }
