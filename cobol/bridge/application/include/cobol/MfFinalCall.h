// A call into COBOL from a destructor, which cannot pass a failure on: the
// failure is logged under the class's name.
#pragma once

#include <om/SystemLog.h>

#include <exception>
#include <string>

template <class F>
void OmMfFinalCall(const char* className, const char* entry, F&& call) noexcept
{
    try {
        call();
    } catch (const std::exception& e) {
        OmLogError(className, std::string("Exception in ") + entry + ": " + e.what());
    } catch (...) {
        OmLogError(className, std::string("Exception in ") + entry);
    }
}
