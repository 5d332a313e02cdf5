// "ombrels-typed-field": a text field with a recorded input font colour.
#include "cobol/widgets/OmbrelsTypedField.h"

using cobrt::Ref;

namespace {

// Registers the typed field, whose creation and initialization add nothing to its base, and
// exposes "set-input-font-color" as its one further method; a caller invokes all three by the
// names given in define.
const cobrt::Registrar<OmbrelsTypedField> gClass;

} // namespace

Ref OmbrelsTypedField::create(Ref cls, Ref placement, Ref window) { return create_instance(cls, placement, window); }

void OmbrelsTypedField::initialize(Ref placement, Ref window) { Super::initialize(placement, window); }

void OmbrelsTypedField::define(cobrt::ClassDef<OmbrelsTypedField>& c)
{
    c.factory("create", &OmbrelsTypedField::create)
        .method("initialize", &OmbrelsTypedField::initialize)
        .method("set-input-font-color", &OmbrelsTypedField::set_input_font_color);
}
