// RPC run-time UUID functions over the Windows-layout GUID.
#pragma once

#include "compat/guid.h"

using RPC_STATUS = int32_t;
using RPC_CSTR = unsigned char*;

constexpr RPC_STATUS RPC_S_OK = 0;
constexpr RPC_STATUS RPC_S_OUT_OF_MEMORY = 14;
constexpr RPC_STATUS RPC_S_INVALID_ARG = 87;
constexpr RPC_STATUS RPC_S_INVALID_STRING_UUID = 1705;

// Parses exactly 36 characters of 8-4-4-4-12 hexadecimal digits (either case);
// anything else gives RPC_S_INVALID_STRING_UUID and leaves *uuid unchanged.
RPC_STATUS UuidFromStringA(const unsigned char* text, UUID* uuid);

// Lower-case 8-4-4-4-12 text in a new buffer that the caller frees with RpcStringFreeA.
RPC_STATUS UuidToStringA(const UUID* uuid, RPC_CSTR* text);

// Frees a text from UuidToStringA and sets *text to null.
RPC_STATUS RpcStringFreeA(RPC_CSTR* text);

// -1, 0 or 1: Data1, then Data2, Data3 and the Data4 bytes, all unsigned. Null counts as nil.
int UuidCompare(const UUID* a, const UUID* b, RPC_STATUS* status);

// The DCE 1.1 16-bit hash of the UUID's 16 bytes in memory order. Null counts as nil.
unsigned short UuidHash(const UUID* uuid, RPC_STATUS* status);
