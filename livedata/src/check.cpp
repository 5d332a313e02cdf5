#include "check.h"

#include <cstdio>
#include <string>

void RtCheckFailed(const char* condition) {
    const std::string line = std::string("live_data: internal check failed: ") + condition + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
}
