// "ombrels-tab-item": one tab of a tab strip: its name, image name, row and
// the binder page it stands for. A plain value; changing it tells nobody.
#pragma once

#include <cobol/foundation/OmbBase.h>

// Holds four independent fields that initialize takes together and the setters then replace one at
// a time; the row has no setter here. The static create functions differ in which of the four the
// caller gives. No setter calls out, so code that has already read an item must read it again to
// see a change.
class COBRT_API OmbrelsTabItem : public OmbBase {
public:
    using Super = OmbBase;
    static constexpr std::string_view cobol_name = "ombrels-tab-item";

    static cobrt::Ref create(cobrt::Ref cls, std::string_view name, std::string_view image, std::int32_t row,
                             cobrt::Ref page);
    // Takes no row, and none can be set later by a setter; a caller who needs a particular one
    // must use a form that accepts it.
    static cobrt::Ref create_with_name(cobrt::Ref cls, std::string_view name);
    static cobrt::Ref create_with_name_row(cobrt::Ref cls, std::string_view name, std::int32_t row);
    static cobrt::Ref create_with_binder_page(cobrt::Ref cls, std::string_view name, cobrt::Ref page);
    static cobrt::Ref create_name_row_page(cobrt::Ref cls, std::string_view name, std::int32_t row, cobrt::Ref page);
    static cobrt::Ref create_name_image(cobrt::Ref cls, std::string_view name, std::string_view image);
    static cobrt::Ref create_name_image_row(cobrt::Ref cls, std::string_view name, std::string_view image,
                                            std::int32_t row);
    static cobrt::Ref create_name_image_page(cobrt::Ref cls, std::string_view name, std::string_view image,
                                             cobrt::Ref page);
    void initialize(std::string_view name, std::string_view image, std::int32_t row, cobrt::Ref page);
    // Moves from the whole 100-byte field, as the radio button's get_label does.
    void get_name(cobrt::Field out) { OmbMoveText(FName, out); }
    void set_name(std::string_view name) { OmbStoreText(FName, name); }
    std::int32_t get_row() const { return FRow; }
    cobrt::Ref get_binder_page() const { return FPage; }
    // Replaces the reference alone: name, image and row still describe the previous page until set
    // too.
    void set_binder_page(cobrt::Ref page) { FPage = page; }
    void get_image_name(cobrt::Field out) { OmbMoveText(FImage, out); }
    void set_image_name(std::string_view image) { OmbStoreText(FImage, image); }

    static void define(cobrt::ClassDef<OmbrelsTabItem>& c);

private:
    cobrt::PicX<100> FName;
    std::int32_t FRow = 0;
    cobrt::Ref FPage;
    cobrt::PicX<100> FImage;
};
