// The bridged component: the framework's component hooks into COBOL.
#include "cobol/MfComponent.h"

#include "cobol/BaseFunctions.h"
#include "cobol/MfFinalCall.h"
#include "cobol/MfObjectCounter.h"

#include <cobapi/cobapi.h>

#include <cstring>

namespace {

// Passes the framework's virtual component calls on to the COBOL component behind the object. Each
// hook enters the group that was current at construction and calls one CobComponent function with
// FCobolComponent. Null texts become empty ones, and answers return as flag bytes or in a fixed
// buffer. The token taken at construction lets COBOL address the object until the destructor
// removes it.
const char kClassName[] = "TMfComponent";
// The specification's field; the text is at most 1,999 characters.
constexpr std::size_t kSpecificationField = 2000;

// The COBOL methods answer one-byte flags; only exactly 1 is true.
template <class Entry>
bool AskFlag(Entry entry, uint32_t component)
{
    // Starts at 0, so a COBOL method that writes no answer reads as false.
    uint8_t flag = 0;
    entry(component, &flag);
    return flag == 1;
}

} // namespace

TMfComponent::TMfComponent(uint32_t cobolComponent, const std::string& type, int32_t x, int32_t y, int32_t width,
                           int32_t height, const std::string& argument, TOmApplicationWindow* window)
    : TOmApplicationComponent(type, x, y, width, height, argument, window), FCobolComponent(cobolComponent),
      FToken(TMfTokens::Add(TokenKind, this)), FGroup(cobrt::current_group())
{
    OmMfCountCreate(kClassName);
}

TMfComponent::TMfComponent(uint32_t cobolComponent, const std::string& type, int32_t x, int32_t y, int32_t width,
                           int32_t height, const std::string& argument)
    : TOmApplicationComponent(type, x, y, width, height, argument), FCobolComponent(cobolComponent),
      FToken(TMfTokens::Add(TokenKind, this)), FGroup(cobrt::current_group())
{
    OmMfCountCreate(kClassName);
}

TMfComponent::~TMfComponent()
{
    // Removed first, so that COBOL cannot find the object by its token while it handles the
    // invalidation below.
    TMfTokens::Remove(FToken);
    // Told before the framework part goes.
    const cobrt::GroupScope scope(FGroup);
    OmMfFinalCall(kClassName, "CobComponentInvalidate", [this] { CobComponentInvalidate(FCobolComponent); });
    OmMfCountDestroy(kClassName);
}

void TMfComponent::Reset()
{
    const cobrt::GroupScope scope(FGroup);
    CobComponentReset(FCobolComponent);
}

bool TMfComponent::IsAddedToWindow() const
{
    const cobrt::GroupScope scope(FGroup);
    return AskFlag(CobComponentIsAddedToWindow, FCobolComponent);
}

bool TMfComponent::IsContainer() const
{
    const cobrt::GroupScope scope(FGroup);
    return AskFlag(CobComponentIsContainer, FCobolComponent);
}

void TMfComponent::SetAddedToWindow(bool added)
{
    // Goes from false to true and never back: once added, a component must not be deleted as
    // loose, even if it is later reported as not added. COBOL still gets the value as it comes.
    FAdded = FAdded || added;
    const cobrt::GroupScope scope(FGroup);
    CobComponentSetAddedToWindow(FCobolComponent, added ? 1 : 0);
}

void TMfComponent::Action(const char* action, const char* argument)
{
    const cobrt::GroupScope scope(FGroup);
    CobComponentAction(FCobolComponent, action ? action : "", argument ? argument : "");
}

std::string TMfComponent::GetSpecification()
{
    const cobrt::GroupScope scope(FGroup);
    char specification[kSpecificationField] = {};
    CobComponentGetSpecification(FCobolComponent, specification);
    // The buffer starts as zeros, so a shorter text ends by itself; the limit of 1999 holds even
    // if COBOL fills all 2000 bytes.
    return std::string(specification, ::strnlen(specification, kSpecificationField - 1));
}

void TMfComponent::ValueChanged(const char* value)
{
    const cobrt::GroupScope scope(FGroup);
    // The translated text is a temporary that ends with this statement, so COBOL must copy what it
    // wants to keep.
    CobComponentValueChanged(FCobolComponent, OmMfTextFromClient(value ? value : "").c_str());
}

void TMfComponent::AttributeChanged(const char* name, const char* value)
{
    const cobrt::GroupScope scope(FGroup);
    CobComponentAttributeChanged(FCobolComponent, name ? name : "", OmMfTextFromClient(value ? value : "").c_str());
}

void TMfComponent::SetParentPanel(TOmApplicationComponent* panel)
{
    const cobrt::GroupScope scope(FGroup);
    // The panel is named by its tag; an empty tag means no panel.
    CobComponentSetParentPanelByTag(FCobolComponent, panel ? panel->GetTag().c_str() : "");
}
