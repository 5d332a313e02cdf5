// The Base functions of the multi-application host alone.
#include "cobol/HostBase.h"

#include "cobol/MfAppFactory.h"
#include "cobol/MfComponent.h"
#include "cobol/MfWindow.h"

#include <cobapi/cobapi.h>
#include <om/Exceptions.h>
#include <om/SessionAdapter.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// Lets COBOL code act on windows, components and application entries through integer tokens. Each
// function resolves its token and does its work inside BaseGuard, which reports a failure under
// the given name instead of letting it reach the caller. Output cells are written last, so a
// failure before that leaves them as they were.
TMfWindow* Window(uint32_t token) { return OmMfFromToken<TMfWindow>(token); }
TMfComponent* Component(uint32_t token) { return OmMfFromToken<TMfComponent>(token); }

} // namespace

extern "C" {

void BaseGetTitle(uint32_t window, char* title)
{
    BaseGuard("BaseGetTitle", [&] {
        const std::string& text = Window(window)->GetTitle();
        // With 100 bytes, a 5-character title is followed by 95 NULs; a 120-character one fills
        // all 100, and the last byte then becomes NUL, leaving 99 characters.
        const std::size_t n = std::min(text.size(), kBaseTextSize);
        std::memcpy(title, text.data(), n);
        std::memset(title + n, 0, kBaseTextSize - n);
        title[kBaseTextSize - 1] = '\0';
    });
}

void BaseGetWindowProtocolVersion(uint32_t window, int32_t* version)
{
    BaseGuard("BaseGetProtocolVersion", [&] {
        TOmSessionAdapter* adapter = Window(window)->GetSessionAdapter();
        if (adapter == nullptr)
            throw EExLogic("The window has no session");
        *version = static_cast<int32_t>(adapter->GetProtocolVersion());
    });
}

void BaseSetStringAttribute(uint32_t component, uint8_t* changed, const char* name, const char* qualifier,
                            uint32_t string)
{
    BaseGuard("BaseSetStringAttribute", [&] {
        TMfComponent* target = Component(component);
        int32_t length = 0;
        CobStringGetLength(string, &length);
        // One byte more than the length leaves room for the NUL; a negative length counts as 0,
        // giving a one-byte buffer.
        std::string buffer(static_cast<std::size_t>(std::max(length, 0)) + 1, '\0');
        CobStringGetChars(string, buffer.data(), static_cast<int32_t>(buffer.size()));
        // Passed as a C string, so the value ends at the first NUL within the COBOL string.
        const bool answer = target->SetAttribute(BaseText(name), BaseText(qualifier), buffer.c_str());
        *changed = answer ? 1 : 0;
    });
}

void BaseSetScriptingName(uint32_t component, const char* name)
{
    BaseGuard("BaseSetScriptingName", [&] {
        TMfComponent* target = Component(component);
        // The name is registered in the window, so a component must have been added to one first.
        if (target->GetWindow() == nullptr)
            throw EExLogic("The component is in no window");
        target->SetScriptingName(BaseText(name));
    });
}

void BaseDelete(uint32_t component)
{
    // Returns ahead of the guard, so a null token is not reported as a failure.
    if (component == 0)
        return;
    BaseGuard("BaseDelete", [&] {
        TMfComponent* target = Component(component);
        // The window would otherwise delete it a second time.
        if (TOmApplicationWindow* window = target->GetWindow())
            window->RemoveComponent(target);
        delete target;
    });
}

void BaseStoreAttribute(uint32_t component, uint8_t* changed, const char* name, const char* qualifier,
                        const char* value)
{
    BaseGuard("BaseStoreAttribute", [&] {
        // Only the answer of StoreAttribute reaches the flag; if it throws, the flag keeps its old
        // value.
        const bool answer = Component(component)->StoreAttribute(BaseText(name), BaseText(qualifier), BaseText(value));
        *changed = answer ? 1 : 0;
    });
}

void BaseAppFactorySetCobolReference(uintptr_t entry, uint32_t factory)
{
    BaseGuard("BaseAppFactorySetCobolReference", [&] {
        if (entry == 0)
            throw EExLogic("No application entry");
        // The entry is an object's address carried as an integer, so it must belong to a
        // TMfAppFactory that still exists.
        reinterpret_cast<TMfAppFactory*>(entry)->SetCobolFactory(factory);
    });
}

} // extern "C"
