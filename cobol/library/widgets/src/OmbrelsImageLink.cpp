// "ombrels-image-link": its attributes, all through the component's own
// attribute methods.
#include "cobol/widgets/OmbrelsImageLink.h"

#include "WidgetSupport.h"

using cobrt::Flag;
using cobrt::Ref;
using cobrt::Value;

namespace {

// Keeps an image that links to a URL as text attributes of the component base: the image's name
// and URL, a redirector, the target and the size. The three URL setters share SetUrl and differ
// only in method name and key. Getters read the key their setter wrote, so a key must be changed
// in both. Flags are stored as "1" or "0" and sizes as edited numbers, each read with a default.
const cobrt::Registrar<OmbrelsImageLink> gClass;

} // namespace

// initialize wants a text and create has none to offer, so an empty one fills the place between
// placement and window.
Ref OmbrelsImageLink::create(Ref cls, Ref placement, Ref window) { return create_instance(cls, placement, "", window); }

void OmbrelsImageLink::initialize(Ref placement, std::string_view text, Ref window)
{
    OmbrelsComponent::initialize("IL", placement, text, window);
}

// Each caller passes its own registered name and its attribute key. The URL and the qualifier
// drawn from args are stored together under that key.
Value OmbrelsImageLink::SetUrl(cobrt::ArgSpan args, std::string_view method, std::string_view key)
{
    // The lambda captures key by reference, so it is good only while SetUrl runs and must not be
    // kept.
    return omb_widgets::WithOptionalText<std::string_view>(
        self(), method, args, [&](std::string_view url, std::string_view q) { SetAttribute(key, url, q); });
}

void OmbrelsImageLink::get_image_name(cobrt::Field out) { OmbrelsComponent::get_attribute("imagef", out); }

void OmbrelsImageLink::set_image_name(std::string_view name) { SetAttribute("imagef", name, ""); }

void OmbrelsImageLink::get_image_url(cobrt::Field out) { OmbrelsComponent::get_attribute("imageu", out); }

Value OmbrelsImageLink::set_image_url(cobrt::ArgSpan args) { return SetUrl(args, "set-image-url", "imageu"); }

void OmbrelsImageLink::get_redirector_url(cobrt::Field out)
{
    // OmbrelsImageComponent keeps its redirector under another key, "imager", so the two are not
    // interchangeable.
    OmbrelsComponent::get_attribute("imageredirectorurl", out);
}

Value OmbrelsImageLink::set_redirector_url(cobrt::ArgSpan args)
{
    return SetUrl(args, "set-redirector-url", "imageredirectorurl");
}

void OmbrelsImageLink::get_target_url(cobrt::Field out) { OmbrelsComponent::get_attribute("linktourl", out); }

Value OmbrelsImageLink::set_target_url(cobrt::ArgSpan args) { return SetUrl(args, "set-target-url", "linktourl"); }

Flag OmbrelsImageLink::get_force_use_redirector()
{
    // The redirector is not forced unless set, whereas the image size below is used unless turned
    // off.
    return OmbrelsComponent::get_bool_attribute("forceuseredirector", Value::of_flag(0));
}

void OmbrelsImageLink::set_force_use_redirector(Flag flag) { SetAttribute("forceuseredirector", flag ? "1" : "0", ""); }

Flag OmbrelsImageLink::get_use_image_size()
{
    return OmbrelsComponent::get_bool_attribute("useimgsz", Value::of_flag(1));
}

void OmbrelsImageLink::set_use_image_size(Flag flag) { SetAttribute("useimgsz", flag ? "1" : "0", ""); }

// The default is -1 because 0 could not be told from a stored width of 0.
std::int32_t OmbrelsImageLink::get_width() { return OmbrelsComponent::get_int_attribute("w", -1); }

void OmbrelsImageLink::set_width(std::int32_t width) { SetAttribute("w", cobrt::edited_integer(width), ""); }

std::int32_t OmbrelsImageLink::get_height() { return OmbrelsComponent::get_int_attribute("h", -1); }

void OmbrelsImageLink::set_height(std::int32_t height) { SetAttribute("h", cobrt::edited_integer(height), ""); }

void OmbrelsImageLink::define(cobrt::ClassDef<OmbrelsImageLink>& c)
{
    using C = OmbrelsImageLink;
    // The three URL setters pass their names to SetUrl as literals, so those must change together
    // with the entries here.
    c.factory("create", &C::create)
        .method("initialize", &C::initialize)
        .method("get-image-name", &C::get_image_name)
        .method("set-image-name", &C::set_image_name)
        .method("get-image-url", &C::get_image_url)
        .method("set-image-url", &C::set_image_url)
        .method("get-redirector-url", &C::get_redirector_url)
        .method("set-redirector-url", &C::set_redirector_url)
        .method("get-target-url", &C::get_target_url)
        .method("set-target-url", &C::set_target_url)
        .method("get-force-use-redirector", &C::get_force_use_redirector)
        .method("set-force-use-redirector", &C::set_force_use_redirector)
        .method("get-use-image-size", &C::get_use_image_size)
        .method("set-use-image-size", &C::set_use_image_size)
        .method("set-width", &C::set_width)
        .method("get-width", &C::get_width)
        .method("set-height", &C::set_height)
        .method("get-height", &C::get_height)
        .method("is-focus-traversable-default", &C::is_focus_traversable_default);
}
