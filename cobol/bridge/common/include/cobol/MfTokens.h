// Tokens: the 32-bit handles under which COBOL objects keep their native peers
// (bridged application, window, component) and the configuration that a
// user manager reads. One validating table with
// generation counts: a destroyed peer's token, a token of another kind and 0
// all read as none, never as freed memory.
#pragma once

#include <cstdint>

enum class TMfTokenKind : uint8_t { Application = 1, Window = 2, Component = 3, Configuration = 4 };

class TMfTokens {
public:
    // A new token for the object, never 0; EExResource when the table is full.
    static uint32_t Add(TMfTokenKind kind, void* object);
    // The token reads as none from now on; an unknown token changes nothing.
    static void Remove(uint32_t token);
    // The object, or null when the token is 0, stale or of another kind.
    static void* Find(uint32_t token, TMfTokenKind kind);
    // As Find, but EExLogic "Invalid token" in place of null.
    static void* Get(uint32_t token, TMfTokenKind kind);
};

// The object behind a token of its kind, or EExLogic.
template <class T>
T* OmMfFromToken(uint32_t token)
{
    return static_cast<T*>(TMfTokens::Get(token, T::TokenKind));
}
