/*
 * Converts identifiers between text and binary UUIDs. An item id holds its text plus a flag saying
 * whether that text parses as a UUID, so GetUuid parses it afresh on each call; a supplier id is
 * parsed once, on construction.
 */
#include <compat/rpc_uuid.h>

#include "check.h"
#include "live_data.h"

namespace {

bool ParseUuid(const std::string& text, GUID* uuid) {
    return UuidFromStringA(reinterpret_cast<const unsigned char*>(text.c_str()), uuid) == RPC_S_OK;
}

}  // namespace

TRtItemId::TRtItemId(const char* text) : text_(text ? text : "") {
    GUID ignored;
    isUuid_ = ParseUuid(text_, &ignored) ? 1 : 0;
}

void TRtItemId::SetUuid(const GUID& uuid) {
    RPC_CSTR text = nullptr;
    if (UuidToStringA(&uuid, &text) != RPC_S_OK) throw std::bad_alloc();
    text_ = reinterpret_cast<const char*>(text);
    // The RPC runtime allocated this string, so it is copied first and then freed.
    RpcStringFreeA(&text);
    isUuid_ = 1;
}

GUID TRtItemId::GetUuid() const {
    RtCheck(GetIsUuid() != 0, "GetIsUuid()");
    GUID uuid{};
    ParseUuid(text_, &uuid);
    return uuid;
}

TRtSupplierId::TRtSupplierId(const char* text) {
    UuidFromStringA(reinterpret_cast<const unsigned char*>(text), &uuid_);
}

bool operator==(const TRtSupplierId& a, const TRtSupplierId& b) { return IsEqualGUID(a.GetUuid(), b.GetUuid()); }
