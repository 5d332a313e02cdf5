// "ombrels-table-cell-image": an image cell, named by a character array or by
// none, with an alignment. Its encoding never carries the edit attribute.
#pragma once

#include "cobol/table/OmbrelsTableCellValue.h"

class COBRT_API OmbrelsTableCellImage : public OmbrelsTableCellValue {
public:
    using Super = OmbrelsTableCellValue;
    static constexpr std::string_view cobol_name = "ombrels-table-cell-image";

    // Holds a copy of the array, or no name for none.
    static cobrt::Ref create_string(cobrt::Ref cls, cobrt::Ref array);
    static cobrt::Ref create(cobrt::Ref cls, std::string_view name);
    void initialize_str(cobrt::Ref array, cobrt::Flag copy);
    cobrt::Ref finalize() override;
    void set_image_name_text(std::string_view name);
    // Adopts the array.
    void set_image_name(cobrt::Ref array);
    void set_alignment(std::int32_t alignment) { FAlignment = alignment; }
    void get_image_name_text(cobrt::Field out);
    cobrt::Ref get_image_name() const { return FName; }
    std::int32_t get_alignment() const { return FAlignment; }
    // "[a-c/|a-r/]im-name".
    void get_encoded_value(cobrt::Field out);

    static void define(cobrt::ClassDef<OmbrelsTableCellImage>& c);

private:
    cobrt::Ref FName;
    std::int32_t FAlignment = 0;
};
