// The window Base functions: what COBOL windows ask of their bridged windows.
#include "cobol/BaseFunctions.h"
#include "cobol/MfApplication.h"
#include "cobol/MfComponent.h"
#include "cobol/MfWindow.h"

namespace {

// Each function below resolves its tokens inside the BaseGuard body, so an exception from the
// lookup or the framework call ends in the guard's report line instead of unwinding into the COBOL
// caller.
TMfWindow* Window(uint32_t token) { return OmMfFromToken<TMfWindow>(token); }
TMfComponent* Component(uint32_t token) { return OmMfFromToken<TMfComponent>(token); }
// Only the low byte counts, whatever the upper bytes hold: 0x100 is false, while 0x101 and -1 are
// true.
bool Flag(int32_t flag) { return (flag & 0xFF) != 0; }

} // namespace

extern "C" {

void BaseCreateWindow(uint32_t* window, uint32_t cobolWindow, uint32_t app, int32_t mainFlag, int32_t frameFlag)
{
    // The cell is written last, after creation and GetToken have succeeded, so an exception leaves
    // the caller's previous value in it.
    BaseGuard("BaseCreateWindow", [&] {
        TMfApplication* application = OmMfFromToken<TMfApplication>(app);
        *window = TMfWindow::CreateTopLevel(cobolWindow, application, Flag(mainFlag), Flag(frameFlag))->GetToken();
    });
}

void BaseCreatePageWindow(uint32_t* window, uint32_t cobolWindow, uint32_t app, const char* page,
                          uint32_t binderWindow, uint32_t binderPanel)
{
    BaseGuard("BaseCreatePageWindow", [&] {
        TMfApplication* application = OmMfFromToken<TMfApplication>(app);
        // Both names are taken before CreatePage runs, so a binder lookup that throws means no
        // page is created and the cell stays as it was.
        const std::string panelTag = Component(binderPanel)->GetTag();
        const std::string holder = Window(binderWindow)->GetName();
        *window = TMfWindow::CreatePage(cobolWindow, application, BaseText(page), holder, panelTag)->GetToken();
    });
}

void BaseAddComponent(uint32_t window, uint32_t component)
{
    BaseGuard("BaseAddComponent", [&] { Window(window)->AddComponent(Component(component)); });
}

void BaseAddComponentToPanel(uint32_t window, uint32_t panel, uint32_t component)
{
    BaseGuard("BaseAddComponentToPanel",
              [&] { Window(window)->AddComponentToPanel(Component(panel), Component(component)); });
}

void BaseClose(uint32_t window)
{
    BaseGuard("BaseClose", [&] { Window(window)->Close(); });
}

void BaseFlush(uint32_t window)
{
    BaseGuard("BaseFlush", [&] { Window(window)->Flush(); });
}

void BaseLocate(uint32_t window, int32_t x, int32_t y, int32_t width, int32_t height)
{
    BaseGuard("BaseLocate", [&] { Window(window)->Locate(x, y, width, height); });
}

void BaseSetTitle(uint32_t window, const char* title)
{
    BaseGuard("BaseSetTitle", [&] { Window(window)->SetTitle(BaseText(title)); });
}

void BaseGetSpec(uint32_t window, char* specification)
{
    // The caller must supply 100 bytes, as the whole area is written: a 120-character text gives
    // 99 characters and one NUL, a 10-character text is followed by 90 NULs.
    BaseGuard("BaseGetSpec", [&] { BaseWriteText(specification, Window(window)->GetSpec()); });
}

void BasePrint(uint32_t window, const char* text)
{
    BaseGuard("BasePrint", [&] { Window(window)->Print(BaseText(text)); });
}

void BaseGetComponentByName(uint32_t window, uint32_t* component, const char* name)
{
    // The cell gets 0 both for an unknown tag and for a component that is no TMfComponent, so a
    // caller can't tell these apart.
    BaseGuard("BaseGetComponentByName", [&] {
        // The framework's own panels have no COBOL object.
        const auto* found = dynamic_cast<TMfComponent*>(Window(window)->GetComponentByTag(BaseText(name)));
        *component = found ? found->GetCobolComponent() : 0;
    });
}

} // extern "C"
