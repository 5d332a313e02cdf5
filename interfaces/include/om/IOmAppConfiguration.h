// The server's configuration as user-manager plug-ins receive it.
#pragma once

#include <cstdint>

class IOmAppConfiguration {
public:
    virtual ~IOmAppConfiguration() = default;
    virtual int32_t AddRef() = 0;
    virtual int32_t Release() = 0;
    // The value of `key` in Apps\<application>\<section>, else in
    // Apps\<default>\<section>, else `defaultValue`; expansion, copy and result as
    // IOmConfiguration::GetAppValueText.
    virtual int GetAppSectionValue(const char* section, const char* application, const char* key,
                                   const char* defaultValue, uint8_t expand, char* buffer,
                                   int bufferSize) = 0;
};
