// The PROXY protocol header parser takes any bytes a balancer's peer sends:
// it reads none past them, a header it takes is never longer than they are,
// what follows a whole header changes nothing about it, and a refusal says why.
#include "om/ProxyHeader.h"
#include "omtest/FuzzFail.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A copy of exactly the input, so that a read past it is caught.
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const TOmProxyHeader header = OmParseProxyHeader(bytes);
    switch (header.Kind) {
    case TOmProxyHeader::TKind::Header: {
        if (header.Length == 0 || header.Length > size)
            omtest::FuzzFail("a header longer than the bytes");
        const TOmProxyHeader alone = OmParseProxyHeader(bytes.substr(0, header.Length));
        if (alone.Kind != header.Kind || alone.Length != header.Length || alone.Address != header.Address)
            omtest::FuzzFail("the bytes after a header change it");
        if (OmParseProxyHeader(bytes.substr(0, header.Length - 1)).Kind == TOmProxyHeader::TKind::Header)
            omtest::FuzzFail("a header taken before its end");
        break;
    }
    case TOmProxyHeader::TKind::Malformed:
        if (header.Problem.empty())
            omtest::FuzzFail("a refusal without its reason");
        break;
    case TOmProxyHeader::TKind::NotHeader:
        if (OmFindProxySignature(bytes) != TOmProxySignature::Absent)
            omtest::FuzzFail("a signature taken for a client's bytes");
        break;
    case TOmProxyHeader::TKind::Incomplete:
        if (OmFindProxySignature(bytes) == TOmProxySignature::Absent)
            omtest::FuzzFail("a client's bytes held back as a header");
        break;
    }
    return 0;
}
