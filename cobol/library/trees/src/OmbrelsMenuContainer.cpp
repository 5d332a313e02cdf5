// "ombrels-menu-container".
#include "cobol/trees/OmbrelsMenuContainer.h"

namespace {

// Registers a class whose factory makes an instance through "new" and sends it no initialize of
// its own.
const cobrt::Registrar<OmbrelsMenuContainer> gClass;

} // namespace

cobrt::Ref OmbrelsMenuContainer::create(cobrt::Ref cls) { return cobrt::invoke(cls, "new").ref(); }

void OmbrelsMenuContainer::define(cobrt::ClassDef<OmbrelsMenuContainer>& c)
{
    c.factory("create", &OmbrelsMenuContainer::create);
}
