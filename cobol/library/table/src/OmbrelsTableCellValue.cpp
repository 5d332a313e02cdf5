// "ombrels-table-cell-value".
#include "cobol/table/OmbrelsTableCellValue.h"

using cobrt::Ref;

namespace {

OmbClassRef gBuffer("ombrels-protocol-buffer");
OmbClassRef gCharArray("chararry");

const cobrt::Registrar<OmbrelsTableCellValue> gClass;

} // namespace

void OmbrelsTableCellValue::get_edit_id(cobrt::Field out) { out.set_z(FEditId); }

// A "/" ends the id in the encoded value and a "," separates fields in the client's messages, so
// an id holding either could not be told from what follows it. A refused id leaves the old one in
// place.
void OmbrelsTableCellValue::set_edit_id(std::string_view id)
{
    if (id.find_first_of("/,") != std::string_view::npos) {
        cobrt::invoke(self(), "raise-illegal-parameter", "Table cell edit id");
        return;
    }
    FEditId = id;
}

// Asks "prepend-attributes" by name, so an override can add its own. The buffer lives for this
// call only and is finalized after its text has gone to the field.
void OmbrelsTableCellValue::get_encoded_value(cobrt::Field out)
{
    const Ref buffer = cobrt::invoke(gBuffer.get(), "create").ref();
    cobrt::invoke(self(), "prepend-attributes", buffer);
    cobrt::invoke(buffer, "get-z-string", out);
    cobrt::invoke(buffer, "finalize");
}

// Writes the same "e-id/" text as AppendEditAttribute, there for a string and here for a buffer; a
// change to one must be made in the other.
void OmbrelsTableCellValue::prepend_attributes(Ref buffer)
{
    if (FEditId.empty())
        return;
    cobrt::invoke(buffer, "append-z-string", "e-");
    cobrt::invoke(buffer, "append-z-string", FEditId);
    cobrt::invoke(buffer, "append-z-string", "/");
}

void OmbrelsTableCellValue::AppendEditAttribute(std::string& encoded) const
{
    if (FEditId.empty())
        return;
    encoded += "e-";
    encoded += FEditId;
    encoded += '/';
}

// 1 is centre and 2 is right; any other value, such as the initial 0, writes nothing.
void OmbrelsTableCellValue::AppendAlignment(std::string& encoded, std::int32_t alignment)
{
    if (alignment == 1)
        encoded += "a-c/";
    else if (alignment == 2)
        encoded += "a-r/";
}

// A null array reads as empty text. Callers here use the view within the expression that holds the
// pin.
std::string_view OmbrelsTableCellValue::ArrayText(const cobrt::Pinned<cobrt::CharArray>& array)
{
    return array ? std::string_view(array->text()) : std::string_view();
}

// "initialize-str" is called by name, so each class fills its own field.
Ref OmbrelsTableCellValue::CreateHolding(Ref cls, Ref array, cobrt::Flag copy)
{
    const Ref value = cobrt::invoke(cls, "new").ref();
    cobrt::invoke(value, "initialize-str", array, copy);
    return value;
}

Ref OmbrelsTableCellValue::NewArray(std::string_view text)
{
    return cobrt::invoke(gCharArray.get(), "withvalue", text).ref();
}

// Without a copy the holder owns the caller's array and will finalize it later.
void OmbrelsTableCellValue::HoldArray(Ref& held, Ref array, cobrt::Flag copy)
{
    ReplaceArray(held, copy == 1 && array ? cobrt::invoke(array, "copy").ref() : array);
}

// The comparison keeps an array that is set a second time from being finalized while still held.
void OmbrelsTableCellValue::ReplaceArray(Ref& held, Ref given)
{
    if (held && held != given)
        cobrt::invoke(held, "finalize");
    held = given;
}

void OmbrelsTableCellValue::define(cobrt::ClassDef<OmbrelsTableCellValue>& c)
{
    c.method("initialize", &OmbrelsTableCellValue::initialize)
        .method("get-edit-id", &OmbrelsTableCellValue::get_edit_id)
        .method("set-edit-id", &OmbrelsTableCellValue::set_edit_id)
        .method("get-encoded-value", &OmbrelsTableCellValue::get_encoded_value)
        .method("prepend-attributes", &OmbrelsTableCellValue::prepend_attributes);
}
