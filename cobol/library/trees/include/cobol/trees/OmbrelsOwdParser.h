// The program "ombrels-owd-parser", called by name: reads a window-definition
// file of at most kOwdContentSize bytes whole into this thread's buffer and
// hands each XML event to the handler's method of that event. Answers 0, or
// the status of the file operation that failed.
#pragma once

#include <cobrt/cobrt.hpp>

#include <cstdint>

// The file's content buffer, one per thread.
inline constexpr std::uint32_t kOwdContentSize = 100000;
// The file-name field that the handler passes.
inline constexpr std::size_t kOwdFileNameSize = 1000;

// What the caller hands over by reference: the file-name field and the handler.
struct OmbrelsOwdParserUsing {
    const char* FileName;
    cobrt::Ref Handler;
};

extern "C" {
COBRT_API std::int32_t ombrels0owd0parser(void* parameter);
COBRT_API std::int32_t OMBRELS0OWD0PARSER(void* parameter);
}
