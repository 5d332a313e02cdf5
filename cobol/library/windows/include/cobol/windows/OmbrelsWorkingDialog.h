// "ombrels-working-dialog": the title and message of a working dialog, two
// 100-character fields kept byte for byte (no terminator). A value object:
// it sends nothing. It has no superclass of the library: the run time's base
// answers its "new".
#pragma once

#include <cobrt/cobrt.hpp>

class COBRT_API OmbrelsWorkingDialog : public cobrt::Object {
public:
    using Super = cobrt::Object;
    static constexpr std::string_view cobol_name = "ombrels-working-dialog";
    static constexpr std::size_t text_width = 100;

    static cobrt::Ref create(cobrt::Ref cls, cobrt::Field title, cobrt::Field message);
    // A shorter text is padded with spaces, a longer one cut to 100 bytes.
    void initialize(cobrt::Field title, cobrt::Field message);
    void get_title(cobrt::Field out) const { out.set_padded(FTitle.bytes()); }
    void set_title(cobrt::Field title) { FTitle.set_padded(title.bytes()); }
    void get_message(cobrt::Field out) const { out.set_padded(FMessage.bytes()); }
    void set_message(cobrt::Field message) { FMessage.set_padded(message.bytes()); }

    static void define(cobrt::ClassDef<OmbrelsWorkingDialog>& c);

private:
    cobrt::PicX<text_width> FTitle;
    cobrt::PicX<text_width> FMessage;
};
