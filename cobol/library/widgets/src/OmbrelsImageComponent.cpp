// "ombrels-image-component": its attributes, all through the component's own
// attribute methods.
#include "cobol/widgets/OmbrelsImageComponent.h"

#include "WidgetSupport.h"

using cobrt::Flag;
using cobrt::Ref;
using cobrt::Value;

namespace {

// Keeps an image's sources, mode and two flags as text attributes of the component base. The image
// set, the image URL and the redirector URL each have a key of their own, and both URLs take a
// qualifier. The mode is the one setting that callers see as an object: it is stored by name and
// looked up again through the ombrels-image-mode class on each read.
OmbClassRef gImageMode("ombrels-image-mode");

const cobrt::Registrar<OmbrelsImageComponent> gClass;

} // namespace

Ref OmbrelsImageComponent::create(Ref cls, Ref placement, std::string_view text, Ref window)
{
    return create_instance(cls, placement, text, window);
}

void OmbrelsImageComponent::initialize(Ref placement, std::string_view text, Ref window)
{
    OmbrelsComponent::initialize("IM", placement, text, window);
    // Set after the base's initialize, so a new image component starts with imagesize at 1.
    SetAttribute("imagesize", "1", "");
}

void OmbrelsImageComponent::get_image_set_name(cobrt::Field out) { OmbrelsComponent::get_attribute("imagef", out); }

void OmbrelsImageComponent::set_image_set_name(std::string_view name) { SetAttribute("imagef", name, ""); }

void OmbrelsImageComponent::get_image_url(cobrt::Field out) { OmbrelsComponent::get_attribute("imageu", out); }

Value OmbrelsImageComponent::set_image_url(cobrt::ArgSpan args)
{
    // The registered method name goes along with args; the lambda gets the URL and the qualifier
    // and stores both under one key.
    return omb_widgets::WithOptionalText<std::string_view>(
        self(), "set-image-url", args,
        [this](std::string_view url, std::string_view qualifier) { SetAttribute("imageu", url, qualifier); });
}

void OmbrelsImageComponent::get_redirector_url(cobrt::Field out) { OmbrelsComponent::get_attribute("imager", out); }

Value OmbrelsImageComponent::set_redirector_url(cobrt::ArgSpan args)
{
    return omb_widgets::WithOptionalText<std::string_view>(
        self(), "set-redirector-url", args,
        [this](std::string_view url, std::string_view qualifier) { SetAttribute("imager", url, qualifier); });
}

Ref OmbrelsImageComponent::get_image_mode()
{
    cobrt::PicX<100> name;
    OmbrelsComponent::get_attribute("imagem", name.field());
    // An unset mode gives the class's default, which get-default makes anew on each call, so two
    // reads give two objects. A stored name gives the shared constant instead, or null if
    // from-string does not know it.
    if (name.is_empty())
        return cobrt::invoke(gImageMode.get(), "get-default").ref();
    return cobrt::invoke(gImageMode.get(), "from-string", name.z()).ref();
}

Value OmbrelsImageComponent::set_image_mode(cobrt::ArgSpan args)
{
    return omb_widgets::WithOptionalText<Ref>(self(), "set-image-mode", args, [this](Ref mode, std::string_view) {
        // Null is ignored and the stored mode stays.
        if (!mode)
            return;
        // The mode is stored by name: the tile constant is written as "ltile", and from-string
        // turns that back into the same constant.
        cobrt::PicX<100> name;
        cobrt::invoke(mode, "to-string", name);
        SetAttribute("imagem", name.z(), "");
    });
}

Flag OmbrelsImageComponent::get_save_on_double_click()
{
    // Off unless set, as the default passed is 0.
    return OmbrelsComponent::get_bool_attribute("clicksave", Value::of_flag(0));
}

void OmbrelsImageComponent::set_save_on_double_click(Flag flag) { SetAttribute("clicksave", flag ? "1" : "0", ""); }

Flag OmbrelsImageComponent::get_is_resize_handle()
{
    return OmbrelsComponent::get_bool_attribute("resize", Value::of_flag(0));
}

// Flags are stored as the texts "1" and "0".
void OmbrelsImageComponent::set_is_resize_handle(Flag flag) { SetAttribute("resize", flag ? "1" : "0", ""); }

void OmbrelsImageComponent::define(cobrt::ClassDef<OmbrelsImageComponent>& c)
{
    using C = OmbrelsImageComponent;
    c.factory("create", &C::create)
        .method("initialize", &C::initialize)
        .method("get-image-set-name", &C::get_image_set_name)
        .method("set-image-set-name", &C::set_image_set_name)
        .method("get-image-url", &C::get_image_url)
        .method("set-image-url", &C::set_image_url)
        .method("get-redirector-url", &C::get_redirector_url)
        .method("set-redirector-url", &C::set_redirector_url)
        .method("get-image-mode", &C::get_image_mode)
        .method("set-image-mode", &C::set_image_mode)
        .method("get-save-on-double-click", &C::get_save_on_double_click)
        .method("set-save-on-double-click", &C::set_save_on_double_click)
        .method("get-is-resize-handle", &C::get_is_resize_handle)
        .method("set-is-resize-handle", &C::set_is_resize_handle);
}
