// "ombrels-log": the library's writers of system-log entries.
#include "cobol/foundation/OmbrelsLog.h"

#include <cobol/BaseFunctions.h>

#include <string>

using cobrt::Ref;

namespace {

// Writes log entries at four levels, with a source named by the caller or a default one. The write
// methods differ only in level and source: they go through Send to log_message, which hands the
// entry to BaseLogMessage. The level numbers are passed on unchanged and do not rise with
// severity, as an error is 1 and a warning 3, so they must not be compared as ranks.
enum Level : std::int32_t { kDebug = 0, kError = 1, kInfo = 2, kWarning = 3 };

void Send(Ref cls, std::int32_t level, std::string_view source, std::string_view message)
{
    // The call goes by name to the class that was asked, not straight to log_message, so a derived
    // class with its own "log-message" receives the entries too.
    cobrt::invoke(cls, "log-message", level, source, message);
}

const cobrt::Registrar<OmbrelsLog> gClass;

} // namespace

void OmbrelsLog::log_message(Ref, std::int32_t level, std::string_view source, std::string_view message)
{
    // The texts end at their NUL or at the end of the caller's field: copies end them with a NUL.
    BaseLogMessage(level, std::string(source).c_str(), std::string(message).c_str());
}

// The short forms fill in default_source; the _sub forms take the source from the caller, ahead of
// the message.
void OmbrelsLog::write_debug(Ref cls, std::string_view message) { Send(cls, kDebug, default_source, message); }
void OmbrelsLog::write_error(Ref cls, std::string_view message) { Send(cls, kError, default_source, message); }
void OmbrelsLog::write_warning(Ref cls, std::string_view message) { Send(cls, kWarning, default_source, message); }
void OmbrelsLog::write_info(Ref cls, std::string_view message) { Send(cls, kInfo, default_source, message); }

void OmbrelsLog::write_debug_sub(Ref cls, std::string_view source, std::string_view message)
{
    Send(cls, kDebug, source, message);
}
void OmbrelsLog::write_error_sub(Ref cls, std::string_view source, std::string_view message)
{
    Send(cls, kError, source, message);
}
void OmbrelsLog::write_warning_sub(Ref cls, std::string_view source, std::string_view message)
{
    Send(cls, kWarning, source, message);
}
void OmbrelsLog::write_info_sub(Ref cls, std::string_view source, std::string_view message)
{
    Send(cls, kInfo, source, message);
}

void OmbrelsLog::define(cobrt::ClassDef<OmbrelsLog>& c)
{
    c.factory("log-message", &log_message)
        .factory("write-debug", &write_debug)
        .factory("write-debug-sub", &write_debug_sub)
        .factory("write-error", &write_error)
        .factory("write-error-sub", &write_error_sub)
        .factory("write-warning", &write_warning)
        .factory("write-warning-sub", &write_warning_sub)
        .factory("write-info", &write_info)
        .factory("write-info-sub", &write_info_sub);
}
