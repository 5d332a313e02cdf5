// "ombrels-open-dialog-event": what the client reported for a window about a
// file: kind 2, the user chose it; kind 1, it was sent. Made per report by the
// window and finalized after its last listener: listeners copy what they need.
#pragma once

#include <cobol/foundation/OmbBase.h>

class COBRT_API OmbrelsOpenDialogEvent : public OmbBase {
public:
    using Super = OmbBase;
    static constexpr std::string_view cobol_name = "ombrels-open-dialog-event";
    static constexpr std::size_t file_name_width = 100;

    static cobrt::Ref create(cobrt::Ref cls, cobrt::Ref window, std::int32_t kind, std::string_view file);
    // The name's first 100 characters, a NUL after a shorter one.
    void initialize(cobrt::Ref window, std::int32_t kind, std::string_view file);
    cobrt::Ref get_window() const { return FWindow; }
    std::int32_t get_event_type() const { return FKind; }
    // The whole 100-character field.
    void get_file_name(cobrt::Field out) const;
    // The name: at most 100 characters.
    std::string_view file_name() const { return FFileName.z(); }

    static void define(cobrt::ClassDef<OmbrelsOpenDialogEvent>& c);

private:
    cobrt::PicX<file_name_width> FFileName;
    cobrt::Ref FWindow;
    std::int32_t FKind = 0;
};
