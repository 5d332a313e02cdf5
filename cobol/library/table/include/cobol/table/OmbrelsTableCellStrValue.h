// "ombrels-table-cell-str-value": a text cell, plain or bold, with an
// alignment. It owns its character array and releases it when replaced or
// finalized.
#pragma once

#include "cobol/table/OmbrelsTableCellValue.h"

class COBRT_API OmbrelsTableCellStrValue : public OmbrelsTableCellValue {
public:
    using Super = OmbrelsTableCellValue;
    static constexpr std::string_view cobol_name = "ombrels-table-cell-str-value";

    // Holds a copy of the array.
    static cobrt::Ref create_string(cobrt::Ref cls, cobrt::Ref array);
    // Holds a new array with the text.
    static cobrt::Ref create(cobrt::Ref cls, std::string_view text);
    // Flag 1: a copy of the array, else the array itself; alignment 0, bold
    // and edit id kept.
    void initialize_str(cobrt::Ref array, cobrt::Flag copy);
    cobrt::Ref finalize() override;
    void set_text(std::string_view text);
    // Adopts the array.
    void set_string(cobrt::Ref array);
    void set_alignment(std::int32_t alignment) { FAlignment = alignment; }
    void set_is_bold(cobrt::Flag bold) { FBold = bold; }
    void get_text(cobrt::Field out);
    cobrt::Ref get_string() const { return FText; }
    cobrt::Flag get_is_bold() const { return FBold; }
    std::int32_t get_alignment() const { return FAlignment; }
    // "[e-id/][a-c/|a-r/]s-text" or "sb-" when bold.
    void get_encoded_value(cobrt::Field out);

    static void define(cobrt::ClassDef<OmbrelsTableCellStrValue>& c);

protected:
    // The methods, for the choice cell too, which has the same ones.
    template <class T>
    static void DefineText(cobrt::ClassDef<T>& c);

private:
    cobrt::Ref FText;
    std::int32_t FAlignment = 0;
    cobrt::Flag FBold = 0;
};

template <class T>
inline void OmbrelsTableCellStrValue::DefineText(cobrt::ClassDef<T>& c)
{
    using C = OmbrelsTableCellStrValue;
    c.factory("create-string", &C::create_string)
        .factory("create", &C::create)
        .method("initialize-str", &C::initialize_str)
        .method("finalize", &C::finalize)
        .method("set-text", &C::set_text)
        .method("set-string", &C::set_string)
        .method("set-alignment", &C::set_alignment)
        .method("set-is-bold", &C::set_is_bold)
        .method("get-text", &C::get_text)
        .method("get-string", &C::get_string)
        .method("get-is-bold", &C::get_is_bold)
        .method("get-alignment", &C::get_alignment)
        .method("get-encoded-value", &C::get_encoded_value);
}
