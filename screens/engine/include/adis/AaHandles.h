// The 32-bit handles under which the engine's screens and items cross to the
// COBOL side: a stale handle, or one of another kind, finds nothing.
#pragma once

#include <cstdint>

class TAaScreen;
class TAaLabel;
class TAaField;
class TAaImageField;
class TAaChoiceField;

enum class EAaHandleKind : uint32_t { Screen = 1, Label, Field, Image, Choice };

// A new handle for the object (0 when the table is full); objects register in
// their constructors and release in their destructors.
uint32_t AaHandleAdd(const void* object, EAaHandleKind kind);
void AaHandleRelease(uint32_t handle);
// The object behind a live handle of that kind, else null.
const void* AaHandleFind(uint32_t handle, EAaHandleKind kind);

template <class T> struct TAaHandleKindOf;
template <> struct TAaHandleKindOf<TAaScreen> { static constexpr auto Kind = EAaHandleKind::Screen; };
template <> struct TAaHandleKindOf<TAaLabel> { static constexpr auto Kind = EAaHandleKind::Label; };
template <> struct TAaHandleKindOf<TAaField> { static constexpr auto Kind = EAaHandleKind::Field; };
template <> struct TAaHandleKindOf<TAaImageField> { static constexpr auto Kind = EAaHandleKind::Image; };
template <> struct TAaHandleKindOf<TAaChoiceField> { static constexpr auto Kind = EAaHandleKind::Choice; };

// Each kind is registered with a pointer of exactly its type.
template <class T>
T* AaHandleGet(uint32_t handle)
{
    return static_cast<T*>(const_cast<void*>(AaHandleFind(handle, TAaHandleKindOf<T>::Kind)));
}
