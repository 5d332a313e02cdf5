// "ombrels-table-cell-value": the superclass of the cell values that a table
// model hands its table. It holds the edit id, with which an edited cell comes
// back from the client, and writes the edit attribute that begins an encoding.
#pragma once

#include <cobol/foundation/OmbBase.h>

#include <string>

// The area through which the table reads an encoded value: a whole protocol
// line's worth, so that no value the client could take is cut.
inline constexpr std::size_t kOmbTableTextArea = 4000;

class COBRT_API OmbrelsTableCellValue : public OmbBase {
public:
    using Super = OmbBase;
    static constexpr std::string_view cobol_name = "ombrels-table-cell-value";

    void initialize() { FEditId.clear(); }
    // The id, a NUL and spaces, cut to the caller's field.
    void get_edit_id(cobrt::Field out);
    // An id holding "/" (which ends the edit attribute) or "," (which ends the
    // id in the client's edit report) is raised and the old id kept.
    void set_edit_id(std::string_view id);
    // The edit attribute alone, through "prepend-attributes" on itself.
    void get_encoded_value(cobrt::Field out);
    // Appends "e-<id>/" to the protocol buffer when the id is not empty.
    void prepend_attributes(cobrt::Ref buffer);

    static void define(cobrt::ClassDef<OmbrelsTableCellValue>& c);

protected:
    // The edit attribute, for the encodings of the subclasses.
    void AppendEditAttribute(std::string& encoded) const;
    // "a-c/" for 1, "a-r/" for 2, nothing otherwise.
    static void AppendAlignment(std::string& encoded, std::int32_t alignment);
    // For the cells that hold a character array: "new" on the class, then
    // its "initialize-str" with the array and the copy flag.
    static cobrt::Ref CreateHolding(cobrt::Ref cls, cobrt::Ref array, cobrt::Flag copy);
    // A new character array holding the text.
    static cobrt::Ref NewArray(std::string_view text);
    // Holds a copy of the array (copy flag 1, an array given) or the array itself.
    static void HoldArray(cobrt::Ref& held, cobrt::Ref array, cobrt::Flag copy);
    // Makes the held array the given one, releasing a different one held before.
    static void ReplaceArray(cobrt::Ref& held, cobrt::Ref given);
    // An array held by a cell value: its bytes, or nothing for none.
    static std::string_view ArrayText(const cobrt::Pinned<cobrt::CharArray>& array);

private:
    std::string FEditId;
};
