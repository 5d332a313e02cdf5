// "ombrels-working-dialog": two fixed fields.
#include "cobol/windows/OmbrelsWorkingDialog.h"

using cobrt::Field;
using cobrt::Ref;

namespace {

const cobrt::Registrar<OmbrelsWorkingDialog> gClass;

} // namespace

Ref OmbrelsWorkingDialog::create(Ref cls, Field title, Field message)
{
    // Creates the object and then calls "initialize" by name, handing both texts on as fields and
    // not as text cut at a NUL.
    const Ref dialog = cobrt::invoke(cls, "new").ref();
    cobrt::invoke(dialog, "initialize", title, message);
    return dialog;
}

void OmbrelsWorkingDialog::initialize(Field title, Field message)
{
    // The whole field is taken, trailing blanks included, so the getters give back the same bytes
    // that were passed in.
    FTitle.set_padded(title.bytes());
    FMessage.set_padded(message.bytes());
}

void OmbrelsWorkingDialog::define(cobrt::ClassDef<OmbrelsWorkingDialog>& c)
{
    using D = OmbrelsWorkingDialog;
    c.factory("create", &D::create)
        .method("initialize", &D::initialize)
        .method("get-title", &D::get_title)
        .method("set-title", &D::set_title)
        .method("get-message", &D::get_message)
        .method("set-message", &D::set_message);
}
