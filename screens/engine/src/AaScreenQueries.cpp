// The page's reads of a decoded screen, by the engine's handles. Each holds the
// screen lock for its own work, so it never sees an item half changed.
#include "adis/AdisApi.h"

#include "adis/AaField.h"
#include "adis/AaHandles.h"
#include "adis/AaLog.h"
#include "adis/AaScreen.h"

#include <cstdio>
#include <stdexcept>

namespace {

// The queries receive no sizes, so these are what the caller's text areas must hold: 500 bytes for
// a label's text, a field's value, an image's name and a choice's items, 100 for the rest.
constexpr std::size_t kLongText = 500;
constexpr std::size_t kShortText = 100;

// Runs one read or change under the screen lock and stops every C++ exception here, since the
// callers come in through C functions. The lock is released before the handler prints. The body
// must not call anything that takes the lock again.
template <class Body>
void Query(const char* name, Body&& body)
{
    try {
        std::lock_guard lock(AaScreenLock());
        body();
    } catch (...) {
        std::printf("Exception in %s()\n", name);
        std::fflush(stdout);
    }
}

// Turns a handle into an object of the wanted kind. A failed lookup throws, which Query reports,
// so the bodies can use the result without a null test.
template <class T>
T& Live(uint32_t handle)
{
    T* object = AaHandleGet<T>(handle);
    if (!object)
        throw std::invalid_argument("not a live handle of the kind");
    return *object;
}

// Result areas are the caller's; none is touched unless all are there.
template <class... P>
void Need(P*... areas)
{
    if (((areas == nullptr) || ...))
        throw std::invalid_argument("no result area");
}

// The size is that of the caller's area, not of the text.
void CopyText(char* area, std::size_t size, const std::string& text)
{
    cobrt::Field(area, size).set_z_nul_filled(text);
}

} // namespace

extern "C" {

// The function's name is also turned into a string for Query's message. Count is the name of a
// screen method, so a composite reports the sum over its parts.
#define AA_SCREEN_COUNT(Function, Count)                                      \
    void Function(uint32_t screen, int32_t* count)                            \
    {                                                                         \
        Query(#Function, [&] {                                                \
            TAaScreen& s = Live<TAaScreen>(screen);                           \
            Need(count);                                                      \
            *count = s.Count();                                               \
        });                                                                   \
    }
// Items go out as handles, never as pointers; ToHandle does the conversion, and for panels returns
// the number unchanged. An index out of range throws before *item is written, so the caller's
// value stays as it was. Each call locks for itself, so an index taken from an earlier count is
// checked anew.
#define AA_SCREEN_ITEM(Function, Get, ToHandle)                               \
    void Function(uint32_t screen, int32_t index, uint32_t* item)             \
    {                                                                         \
        Query(#Function, [&] {                                                \
            TAaScreen& s = Live<TAaScreen>(screen);                           \
            Need(item);                                                       \
            const auto found = s.Get(index);                                  \
            *item = ToHandle(found);                                          \
        });                                                                   \
    }

AA_SCREEN_COUNT(BaseScreenGetCountLabels, GetCountLabels)
AA_SCREEN_COUNT(BaseScreenGetCountFields, GetCountFields)
AA_SCREEN_COUNT(BaseScreenGetCountImages, GetCountImages)
AA_SCREEN_COUNT(BaseScreenGetCountChoices, GetCountChoices)
AA_SCREEN_COUNT(BaseScreenGetCountPanels, GetCountPanels)
AA_SCREEN_ITEM(BaseScreenGetLabel, GetLabel, [](auto* p) { return p->Handle(); })
AA_SCREEN_ITEM(BaseScreenGetField, GetField, [](auto* p) { return p->Handle(); })
AA_SCREEN_ITEM(BaseScreenGetImageField, GetImageField, [](auto* p) { return p->Handle(); })
AA_SCREEN_ITEM(BaseScreenGetChoiceField, GetChoiceField, [](auto* p) { return p->Handle(); })
AA_SCREEN_ITEM(BaseScreenGetPanel, GetPanel, [](uint32_t panel) { return panel; })

#undef AA_SCREEN_COUNT
#undef AA_SCREEN_ITEM

void BaseLabelGetInfo(uint32_t label, int32_t* row, int32_t* column, int32_t* length, int16_t* attributes,
                      char* text)
{
    // The attributes are narrowed to 16 bits, so the caller gets the low half of a wider value.
    Query("BaseLabelGetInfo", [&] {
        TAaLabel& l = Live<TAaLabel>(label);
        Need(row, column, length, attributes, text);
        *row = l.Line();
        *column = l.Column();
        *length = l.Length();
        *attributes = static_cast<int16_t>(l.Attribute());
        CopyText(text, kLongText, l.GetText());
    });
}

void BaseFieldGetInfo(uint32_t field, int32_t* row, int32_t* column, int32_t* length, int16_t* attributes,
                      int16_t* active, int16_t* secure, char* value, char* pattern, char* thirdText)
{
    // The flags are 16 bits wide here, whereas BaseChoiceFieldGetInfo writes its active flag as 32
    // bits; the caller's areas must match. The value area takes 500 bytes, the pattern and third
    // text 100 each.
    Query("BaseFieldGetInfo", [&] {
        TAaField& f = Live<TAaField>(field);
        Need(row, column, length, attributes, active, secure, value, pattern, thirdText);
        *row = f.Line();
        *column = f.Column();
        *length = f.Length();
        *attributes = static_cast<int16_t>(f.Attribute());
        *active = f.IsActive() ? 1 : 0;
        *secure = f.IsSecure() ? 1 : 0;
        CopyText(value, kLongText, f.GetText());
        CopyText(pattern, kShortText, f.GetPattern());
        CopyText(thirdText, kShortText, f.GetThirdText());
    });
}

void BaseImageFieldGetInfo(uint32_t image, int32_t* a, int32_t* b, int32_t* c, int32_t* d, char* name)
{
    // The four numbers are handed over in their stored order, without being interpreted.
    Query("BaseImageFieldGetInfo", [&] {
        TAaImageField& i = Live<TAaImageField>(image);
        Need(a, b, c, d, name);
        *a = i.Values()[0];
        *b = i.Values()[1];
        *c = i.Values()[2];
        *d = i.Values()[3];
        CopyText(name, kLongText, i.Name());
    });
}

void BaseChoiceFieldGetInfo(uint32_t choice, int32_t* a, int32_t* b, int32_t* c, int32_t* active, char* items,
                            char* value)
{
    // The first three stored numbers go out in order. The list of items needs the 500-byte area,
    // the current value the 100-byte one.
    Query("BaseChoiceFieldGetInfo", [&] {
        TAaChoiceField& ch = Live<TAaChoiceField>(choice);
        Need(a, b, c, active, items, value);
        *a = ch.Values()[0];
        *b = ch.Values()[1];
        *c = ch.Values()[2];
        *active = ch.IsActive() ? 1 : 0;
        CopyText(items, kLongText, ch.Items());
        CopyText(value, kShortText, ch.Value());
    });
}

void BaseFieldSetValue(uint32_t field, const char* text)
{
    // A null text empties the field. The change reaches the program's data block later, when
    // StoreValues runs on the field's screen.
    Query("BaseFieldSetValue", [&] { Live<TAaField>(field).SetText(text ? text : ""); });
}

void BaseChoiceSetValue(uint32_t choice, const char* text)
{
    // The value set here is what TAaScreen::Accept reads back and hands to the program once an
    // exit key ends the wait. Null sets an empty value.
    Query("BaseChoiceSetValue", [&] {
        TAaChoiceField& ch = Live<TAaChoiceField>(choice);
        AaLog("Field: %p, value: \"%s\"\n", reinterpret_cast<void*>(static_cast<uintptr_t>(choice)),
              text ? text : "");
        ch.SetValue(text ? text : "");
    });
}

} // extern "C"
