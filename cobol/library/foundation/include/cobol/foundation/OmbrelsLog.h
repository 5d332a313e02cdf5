// "ombrels-log": class-level writers of system-log entries at four levels,
// under the caller's source or "COBOL-Ombrel". Every writer sends
// "log-message" to the class it was invoked on, so a subclass sees each entry.
#pragma once

#include <cobrt/cobrt.hpp>

class COBRT_API OmbrelsLog : public cobrt::Object {
public:
    using Super = cobrt::Object;
    static constexpr std::string_view cobol_name = "ombrels-log";
    // The source of entries written without one.
    static constexpr std::string_view default_source = "COBOL-Ombrel";

    static void log_message(cobrt::Ref cls, std::int32_t level, std::string_view source, std::string_view message);
    static void write_debug(cobrt::Ref cls, std::string_view message);
    static void write_debug_sub(cobrt::Ref cls, std::string_view source, std::string_view message);
    static void write_error(cobrt::Ref cls, std::string_view message);
    static void write_error_sub(cobrt::Ref cls, std::string_view source, std::string_view message);
    static void write_warning(cobrt::Ref cls, std::string_view message);
    static void write_warning_sub(cobrt::Ref cls, std::string_view source, std::string_view message);
    static void write_info(cobrt::Ref cls, std::string_view message);
    static void write_info_sub(cobrt::Ref cls, std::string_view source, std::string_view message);

    static void define(cobrt::ClassDef<OmbrelsLog>& c);
};
