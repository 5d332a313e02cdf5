// The server's configuration as application hosts receive it.
#pragma once

#include <cstdint>

class IOmConfiguration {
public:
    virtual ~IOmConfiguration() = default;
    virtual int32_t AddRef() = 0;
    virtual int32_t Release() = 0;
    // The application's value of `key` (its own key under Apps, else Apps\<default>,
    // else `defaultValue`), with %NAME% environment references replaced when `expand`
    // is non-zero. Copies at most bufferSize - 1 characters and a NUL into the buffer
    // (nothing when bufferSize is 0 or below) and answers the whole value's length
    // plus one: a result above bufferSize means the copy was cut.
    virtual int GetAppValueText(const char* application, const char* key, const char* defaultValue,
                                uint8_t expand, char* buffer, int bufferSize) = 0;
    virtual void OnStart() = 0;
};
