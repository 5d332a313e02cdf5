// The COBOL class library's benchmarks: their application, made by their
// own factory class through libcobol_app_api.so over a protocol packet whose
// output goes to `discard`, in a private folder under /tmp that takes the
// library's logs; and the median of their rounds.
#pragma once

#include <cobapi/cobapi.h>

#include "om/IOmHostApp.h"
#include "om/ProtocolFactory.h"

#include "BenchStats.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

struct TCobolBenchApp {
    IOmHostApp* App = nullptr;
    TOmProtocolPacket* Packet = nullptr;
};

// Reset and started, its first response sent; no App after an error, said
// on standard error.
inline TCobolBenchApp StartCobolBenchApp(const char* name, std::uint32_t factory,
                                         void (*discard)(TOmOutgoingMessage*))
{
    std::string folder = std::string("/tmp/") + name + ".XXXXXX";
    if (::mkdtemp(folder.data()) == nullptr || ::chdir(folder.c_str()) != 0) {
        std::perror("private folder");
        return {};
    }
    CobSetAppFactoryClass(&factory);
    OmAppInitialize2(nullptr);
    TCobolBenchApp bench;
    bench.Packet = TOmProtocolFactory::Instance()->CreatePacket({}, OmMakeDelegate(discard), 0x20000);
    char error[500] = {};
    bench.App = OmAppCreateApp2(name, bench.Packet, nullptr, error, sizeof error);
    if (bench.App == nullptr) {
        std::fprintf(stderr, "no application: %s\n", error);
        return bench;
    }
    bench.App->Reset();
    bench.App->Start();
    bench.Packet->SendResponse();
    return bench;
}

using bench::Median;
