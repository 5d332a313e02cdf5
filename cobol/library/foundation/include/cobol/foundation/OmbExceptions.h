// "omb-exceptions": the library's exception numbers, its five raise operations
// for any object and the process-wide system handler, which writes each
// exception to the system log and returns to the raiser.
#pragma once

#include "cobol/foundation/OmbBase.h"

// The number that travels with each library exception.
enum class OmbError : std::int32_t {
    assert_failed = 1,
    unknown_method = 2,
    unimplemented = 3,
    illegal_state = 4,
    illegal_parameter = 5,
};

class COBRT_API OmbExceptions : public OmbBase {
public:
    using Super = OmbBase;
    static constexpr std::string_view cobol_name = "omb-exceptions";

    // Installs the system handler once per process.
    static void initialize(cobrt::Ref cls);
    // The system handler: three ERROR entries under "COBOL-Ombrel" (the fixed
    // line, the raiser's class, each parameter's text); then returns.
    static void final_exception_method(cobrt::Ref cls, cobrt::Ref raiser, std::int32_t number,
                                       cobrt::Ref parameters);
    static void raise_assert(cobrt::Ref cls, cobrt::Ref object, std::string_view text);
    static void raise_unknown_method(cobrt::Ref cls, cobrt::Ref object, std::string_view text);
    static void raise_unimplemented(cobrt::Ref cls, cobrt::Ref object, std::string_view text);
    static void raise_illegal_state(cobrt::Ref cls, cobrt::Ref object, std::string_view text);
    static void raise_illegal_parameter(cobrt::Ref cls, cobrt::Ref object, std::string_view text);

    // Raises on the object: "raiseexceptionwithtextz" with the number and text.
    static void raise_on(cobrt::Ref object, OmbError number, std::string_view text);

    static void define(cobrt::ClassDef<OmbExceptions>& c);
};
