// "ombrels-window-close-event".
#include "cobol/windows/OmbrelsWindowCloseEvent.h"

using cobrt::Ref;

namespace {

const cobrt::Registrar<OmbrelsWindowCloseEvent> gClass;

} // namespace

// OmbrelsWindow makes one such event per close and finalizes it after the last listener, so a
// listener may ask it for the window but must not keep it.
Ref OmbrelsWindowCloseEvent::create(Ref cls, Ref window) { return create_instance(cls, window); }

void OmbrelsWindowCloseEvent::define(cobrt::ClassDef<OmbrelsWindowCloseEvent>& c)
{
    c.factory("create", &OmbrelsWindowCloseEvent::create)
        .method("initialize", &OmbrelsWindowCloseEvent::initialize)
        .method("get-window", &OmbrelsWindowCloseEvent::get_window);
}
