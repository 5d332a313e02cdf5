// The output of an application host that writes protocol text of its own: each
// text handed to Send goes unchanged to the session's client.
//
// The virtual slots are a contract with every host: never reorder them.
#pragma once

#include <cstdint>

class IOmOutputSink {
public:
    virtual ~IOmOutputSink() = default;
    // A NUL-terminated text (null reads as empty); answers the receiver's result.
    virtual int32_t Send(const char* text) = 0;
    virtual int32_t AddRef() = 0;
    // Deletes the sink at zero; answers the new count.
    virtual int32_t Release() = 0;
};
