// "ombrels-check-box": the checked state as the component's value.
#include "cobol/widgets/OmbrelsCheckBox.h"

using cobrt::Flag;
using cobrt::Ref;

namespace {

const cobrt::Registrar<OmbrelsCheckBox> gClass;

} // namespace

Ref OmbrelsCheckBox::create(Ref cls, Ref placement, std::string_view label, Ref window)
{
    return create_instance(cls, placement, label, window);
}

// Any text other than empty or "0" counts as checked: "1" gives 1, and so does "00", because the
// text is compared and not its number.
Flag OmbrelsCheckBox::is_checked()
{
    cobrt::PicX<100> value;
    Super::get_value(value.field());
    return value.z().empty() || value.z() == "0" ? 0 : 1;
}

// Any nonzero flag is stored as "1", so the value written here reads back through is-checked as
// the same state.
void OmbrelsCheckBox::set_checked(Flag checked) { Super::set_value(checked != 0 ? "1" : "0"); }

void OmbrelsCheckBox::initialize(Ref placement, std::string_view label, Ref window)
{
    // The label goes to Super with the type "C"; no checked state is set here.
    Super::initialize("C", placement, label, window);
}

void OmbrelsCheckBox::define(cobrt::ClassDef<OmbrelsCheckBox>& c)
{
    c.factory("create", &OmbrelsCheckBox::create)
        .method("is-checked", &OmbrelsCheckBox::is_checked)
        .method("set-checked", &OmbrelsCheckBox::set_checked)
        .method("initialize", &OmbrelsCheckBox::initialize);
}
