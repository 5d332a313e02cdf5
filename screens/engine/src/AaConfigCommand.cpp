// x"AF" function blocks: none is known yet, so such a call has no code wrapper.
#include "adis/AaCodeWrapper.h"

std::unique_ptr<TAaCodeWrapper> AaMakeConfigCommand(const uint8_t*, char*) { return nullptr; }
