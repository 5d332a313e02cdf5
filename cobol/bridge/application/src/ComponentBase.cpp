// The component Base functions: what COBOL components ask of their bridged
// components. Values, attribute values and arguments cross the character
// map; names, qualifiers, tags, commands and item lists pass unchanged.
#include "cobol/BaseFunctions.h"
#include "cobol/MfApplication.h"
#include "cobol/MfComponent.h"
#include "cobol/MfLinkProgram.h"
#include "cobol/MfWindow.h"

#include <om/Exceptions.h>
#include <om/SessionAdapter.h>

namespace {

// C entry points through which a COBOL program works on a component it knows only by a 32-bit
// token. The bodies run inside BaseGuard under the entry's name, and all but the creating entry
// turn the token into its object with Component() and pass the call to the TMfComponent. Answers
// go back through pointers the caller supplies, flags as one byte and texts by BaseWriteText.
// BaseCreateComponent has to come first, as it writes the token the other entries take.
TMfComponent* Component(uint32_t token) { return OmMfFromToken<TMfComponent>(token); }

} // namespace

extern "C" {

// A window token of 0 creates the component without a window. Its token then goes on the
// application's loose list, from which the application deletes it at its end if no window has
// added it by then. With a window, the token is handed to that window's Number() instead.
void BaseCreateComponent(uint32_t* component, uint32_t cobolComponent, const char* type, int32_t x, int32_t y,
                         int32_t width, int32_t height, const char* argument, uint32_t window)
{
    BaseGuard("BaseCreateComponent", [&] {
        const std::string argumentText = OmMfTextToClient(BaseText(argument));
        TMfComponent* created = nullptr;
        if (window != 0) {
            TMfWindow* numbering = OmMfFromToken<TMfWindow>(window);
            created = new TMfComponent(cobolComponent, BaseText(type), x, y, width, height, argumentText, numbering);
            numbering->Number(created->GetToken());
        } else {
            created = new TMfComponent(cobolComponent, BaseText(type), x, y, width, height, argumentText);
            // A group without an application gets its component all the same, but no list notes
            // it.
            if (TMfApplication* application = TMfApplication::OfGroup(cobrt::current_group()))
                application->NoteLooseComponent(created->GetToken());
        }
        *component = created->GetToken();
    });
}

void BaseSetValue(uint32_t component, uint8_t* changed, const char* value, int32_t send)
{
    BaseGuard("BaseSetValue", [&] {
        // Only the low byte of send is compared: 1 and 0x101 both pass true, while 2 and 0x100
        // pass false.
        const bool answer = Component(component)->SetValue(OmMfTextToClient(BaseText(value)), (send & 0xFF) == 1);
        *changed = answer ? 1 : 0;
    });
}

// No size travels with this call, so the caller's field must have room for what BaseWriteText
// writes by default. BaseGetValueWithSize serves fields of another length.
void BaseGetValue(uint32_t component, char* value)
{
    BaseGuard("BaseGetValue", [&] { BaseWriteText(value, OmMfTextFromClient(Component(component)->GetValue())); });
}

void BaseGetValueWithSize(uint32_t component, char* value, int32_t size)
{
    BaseGuard("BaseGetValueWithSize", [&] {
        // The check has to precede the cast below: -1 turned into std::size_t is a huge number and
        // would no longer limit the write. The caller's field stays untouched.
        if (size < 1)
            return;
        BaseWriteText(value, OmMfTextFromClient(Component(component)->GetValue()), static_cast<std::size_t>(size));
    });
}

void BaseSetAttribute(uint32_t component, uint8_t* changed, const char* name, const char* qualifier,
                      const char* value)
{
    BaseGuard("BaseSetAttribute", [&] {
        const bool answer =
            Component(component)->SetAttribute(BaseText(name), BaseText(qualifier), OmMfTextToClient(BaseText(value)));
        *changed = answer ? 1 : 0;
    });
}

void BaseGetAttribute(uint32_t component, char* value, const char* name, const char* defaultValue)
{
    BaseGuard("BaseGetAttribute", [&] {
        BaseWriteText(value,
                      OmMfTextFromClient(Component(component)->GetAttribute(BaseText(name), BaseText(defaultValue))));
    });
}

void BaseSendCommandAttribute(uint32_t component, const char* name, const char* value)
{
    BaseGuard("BaseSendCommandAttribute",
              [&] { Component(component)->SendCommandAttribute(BaseText(name), BaseText(value)); });
}

void BaseDropStoredCommands(uint32_t component, const char* name)
{
    BaseGuard("BaseDropStoredCommands", [&] { Component(component)->DropStoredCommands(BaseText(name)); });
}

// Formatting is the session adapter's work, and the adapter is reached through the component's
// window, so a window must be set first. Collection 0 stands for an empty list, which is still
// formatted and set.
void BaseSetItemListAttribute(uint32_t component, const char* name, uint32_t collection)
{
    BaseGuard("BaseSetItemListAttribute", [&] {
        TMfComponent* target = Component(component);
        TOmApplicationWindow* window = target->GetWindow();
        TOmSessionAdapter* adapter = window ? window->GetSessionAdapter() : nullptr;
        // A component without a window and a window without an adapter both end here, before an
        // item is read or the attribute touched.
        if (adapter == nullptr)
            throw EExLogic("Component has no window");
        TOmItemList items;
        if (collection != 0)
            for (const std::string& item : OmMfCollectionTexts(collection))
                items.Append(item.c_str());
        IOmSharedText* formatted = adapter->FormatItemList(&items);
        // Copied into a string of its own before Release(), after which formatted must not be
        // used.
        const std::string list = formatted->GetText();
        formatted->Release();
        // Before the specification has gone out the attribute goes with it;
        // afterwards it is sent as an attribute line.
        target->SetAttribute(BaseText(name), "", list);
    });
}

void BaseSetTag(uint32_t component, const char* tag)
{
    BaseGuard("BaseSetTag", [&] { Component(component)->SetTag(BaseText(tag)); });
}

void BaseGetTag(uint32_t component, char* tag)
{
    BaseGuard("BaseGetTag", [&] { BaseWriteText(tag, Component(component)->GetTag()); });
}

void BaseSetArg(uint32_t component, const char* argument)
{
    BaseGuard("BaseSetArg", [&] { Component(component)->SetArg(OmMfTextToClient(BaseText(argument))); });
}

void BaseGetSpecification(uint32_t component, char* specification)
{
    BaseGuard("BaseGetSpecification", [&] {
        // The qualified name picks the framework's own text. A virtual call would run
        // TMfComponent::GetSpecification(), which asks COBOL, and a COBOL method that calls this
        // entry would then never come to an end.
        BaseWriteText(specification, Component(component)->TOmApplicationComponent::GetSpecification(),
                      kBaseSpecificationSize);
    });
}

void BaseReset(uint32_t component)
{
    // Qualified for the same reason: TMfComponent::Reset() does nothing but call COBOL's reset.
    BaseGuard("BaseReset", [&] { Component(component)->TOmApplicationComponent::Reset(); });
}

void BaseSetWindow(uint32_t component, uint32_t window)
{
    BaseGuard("BaseSetWindow", [&] { Component(component)->SetWindow(OmMfFromToken<TMfWindow>(window)); });
}

} // extern "C"
