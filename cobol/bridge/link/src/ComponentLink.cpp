// "ombrels-component-link": the entries through which the bridged component
// reaches its COBOL component, one method each. Texts go as sized arguments: a
// method that declares a 100-byte item sees at most 100 bytes of them.
#include "cobol/MfLinkProgram.h"

#include <cobapi/cobapi.h>

using cobrt::Ref;

namespace {

constexpr std::string_view kClasses[] = {"ombrels-window", "ombrels-component"};
TMfLinkProgram gProgram{kClasses};

// Never a null text: an absent one is empty.
std::string_view Text(const char* text) { return text ? std::string_view(text) : std::string_view(); }

int32_t AskFlag(uint32_t component, std::string_view method, uint8_t* flag)
{
    gProgram.Enter();
    const cobrt::Value answer = cobrt::invoke(Ref(component), method);
    if (answer.kind() == cobrt::Kind::flag)
        *flag = answer.flag();
    return 0;
}

} // namespace

extern "C" {

int32_t ombrels0component0link(void*)
{
    gProgram.Enter();
    return 0;
}

int32_t OMBRELS0COMPONENT0LINK(void* parameter) { return ombrels0component0link(parameter); }

int32_t CobComponentValueChanged(uint32_t component, const char* value)
{
    return gProgram.Send(component, "value-changed", Text(value));
}

int32_t CobComponentAttributeChanged(uint32_t component, const char* name, const char* value)
{
    return gProgram.Send(component, "attribute-changed", Text(name), Text(value));
}

// No class defines "firevaluechangeevent": the component's own firing method
// takes the same single text.
int32_t CobComponentFireValueChangeEvent(uint32_t component, const char* value)
{
    return gProgram.Send(component, "fire-value-change-event", Text(value));
}

int32_t CobComponentGetSpecification(uint32_t component, char* specification)
{
    return gProgram.Send(component, "get-specification", cobrt::Field(specification, kMfSpecificationSize));
}

int32_t CobComponentAction(uint32_t component, const char* action, const char* argument)
{
    return gProgram.Send(component, "action", Text(action), Text(argument));
}

int32_t CobComponentInvalidate(uint32_t component) { return gProgram.Send(component, "invalidate"); }
int32_t CobComponentReset(uint32_t component) { return gProgram.Send(component, "reset"); }

int32_t CobComponentIsContainer(uint32_t component, uint8_t* flag) { return AskFlag(component, "is-container", flag); }

int32_t CobComponentSetParentPanelByTag(uint32_t component, const char* tag)
{
    return gProgram.Send(component, "setparentpanelbytag", Text(tag));
}

int32_t CobComponentIsAddedToWindow(uint32_t component, uint8_t* flag)
{
    return AskFlag(component, "is-added-to-window", flag);
}

int32_t CobComponentSetAddedToWindow(uint32_t component, uint32_t flag)
{
    return gProgram.Send(component, "set-added-to-window", static_cast<cobrt::Flag>(flag & 0xFF));
}

} // extern "C"
