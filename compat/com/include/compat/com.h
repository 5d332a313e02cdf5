// COM stand-in. There is no COM here: initialising and uninitialising only
// count their pairing on the calling thread, so callers keep the Windows
// contract and tests can check it.
#pragma once

#include <cstdint>

namespace compat::com {

using HRESULT = int32_t;
using DWORD = uint32_t;

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;

constexpr DWORD COINIT_MULTITHREADED = 0x0;
constexpr DWORD COINIT_APARTMENTTHREADED = 0x2;

// S_OK for the thread's first initialisation, S_FALSE for a nested one; each
// must be paired with one CoUninitialize on the same thread.
HRESULT CoInitializeEx(void* reserved, DWORD coInit);

// Undoes one initialisation of the calling thread; does nothing when the
// thread has none.
void CoUninitialize();

// Initialisations of the calling thread not yet undone.
int InitializeCount();

}  // namespace compat::com
