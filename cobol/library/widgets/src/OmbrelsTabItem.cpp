// "ombrels-tab-item": the factories and the fields.
#include "cobol/widgets/OmbrelsTabItem.h"

using cobrt::Ref;

namespace {

// Builds tab items, which hold a name, an image, a row and a page for a tab strip to read. The
// factories differ only in the arguments they take: each ends in create_instance with the same
// four values, so that initialize is the one place that fills the fields. What a factory does not
// take is passed as empty text, row 0 or a null page.
const cobrt::Registrar<OmbrelsTabItem> gClass;

} // namespace

Ref OmbrelsTabItem::create(Ref cls, std::string_view name, std::string_view image, std::int32_t row, Ref page)
{
    return create_instance(cls, name, image, row, page);
}

Ref OmbrelsTabItem::create_with_name(Ref cls, std::string_view name)
{
    // Row 0 stands for no row: the strip leaves it out of the text it sends. A null page makes the
    // tabbed panel skip the item when it maps pages to tabs.
    return create_instance(cls, name, "", std::int32_t{0}, Ref());
}

Ref OmbrelsTabItem::create_with_name_row(Ref cls, std::string_view name, std::int32_t row)
{
    // Any row other than 0 becomes part of the tab's text on the wire.
    return create_instance(cls, name, "", row, Ref());
}

Ref OmbrelsTabItem::create_with_binder_page(Ref cls, std::string_view name, Ref page)
{
    // With a null page this gives the same item as create-with-name.
    return create_instance(cls, name, "", std::int32_t{0}, page);
}

Ref OmbrelsTabItem::create_name_row_page(Ref cls, std::string_view name, std::int32_t row, Ref page)
{
    return create_instance(cls, name, "", row, page);
}

Ref OmbrelsTabItem::create_name_image(Ref cls, std::string_view name, std::string_view image)
{
    return create_instance(cls, name, image, std::int32_t{0}, Ref());
}

Ref OmbrelsTabItem::create_name_image_row(Ref cls, std::string_view name, std::string_view image, std::int32_t row)
{
    return create_instance(cls, name, image, row, Ref());
}

Ref OmbrelsTabItem::create_name_image_page(Ref cls, std::string_view name, std::string_view image, Ref page)
{
    return create_instance(cls, name, image, std::int32_t{0}, page);
}

void OmbrelsTabItem::initialize(std::string_view name, std::string_view image, std::int32_t row, Ref page)
{
    OmbStoreText(FName, name);
    OmbStoreText(FImage, image);
    FRow = row;
    // Held as a reference and not touched here; the strip activates the page once the tab is
    // selected.
    FPage = page;
}

void OmbrelsTabItem::define(cobrt::ClassDef<OmbrelsTabItem>& c)
{
    using C = OmbrelsTabItem;
    // "to-string" is bound to get_name, so an item's text form is its name. The row has a getter
    // but no setter in this table.
    c.factory("create", &C::create)
        .factory("create-with-name", &C::create_with_name)
        .factory("create-with-name-row", &C::create_with_name_row)
        .factory("create-with-binder-page", &C::create_with_binder_page)
        .factory("create-name-row-page", &C::create_name_row_page)
        .factory("create-name-image", &C::create_name_image)
        .factory("create-name-image-row", &C::create_name_image_row)
        .factory("create-name-image-page", &C::create_name_image_page)
        .method("initialize", &C::initialize)
        .method("get-name", &C::get_name)
        .method("set-name", &C::set_name)
        .method("get-row", &C::get_row)
        .method("get-binder-page", &C::get_binder_page)
        .method("set-binder-page", &C::set_binder_page)
        .method("get-image-name", &C::get_image_name)
        .method("set-image-name", &C::set_image_name)
        .method("to-string", &C::get_name);
}
