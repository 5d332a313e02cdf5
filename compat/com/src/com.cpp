/*
 * Keeps one count per thread; only a rise from zero to one answers S_OK.
 */
#include "compat/com.h"

namespace compat::com {

namespace {
thread_local int GCount = 0;
}

HRESULT CoInitializeEx(void*, DWORD)
{
    return ++GCount == 1 ? S_OK : S_FALSE;
}

void CoUninitialize()
{
    if (GCount > 0)
        --GCount;
}

int InitializeCount()
{
    return GCount;
}

}  // namespace compat::com
