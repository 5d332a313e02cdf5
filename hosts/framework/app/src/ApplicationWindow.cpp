#include "om/ApplicationWindow.h"

#include "om/MainPanel.h"
#include "om/SessionAdapter.h"

#include <algorithm>

TOmApplicationWindow::TOmApplicationWindow(const std::string& token, TOmSessionAdapter* adapter,
                                           TOmApplicationClass* application, const std::string& typeString)
    : FToken(token), FTypeString(typeString), FAdapter(adapter), FApplication(application)
{
    if (FAdapter != nullptr)
        FAdapter->AddRef();
}

TOmApplicationWindow::~TOmApplicationWindow()
{
    RemoveAllComponents();
    if (FAdapter != nullptr)
        FAdapter->Release();
}

int32_t TOmApplicationWindow::AddRef()
{
    return ++FRefCount;
}

int32_t TOmApplicationWindow::Release()
{
    const int32_t count = --FRefCount;
    if (count == 0)
        delete this;
    return count;
}

std::string TOmApplicationWindow::NextComponentNumber()
{
    return std::to_string(FComponentNumber++);
}

void TOmApplicationWindow::Own(TOmApplicationComponent* component)
{
    if (FOwnedSet.insert(component).second)
        FOwned.push_back(component);
}

void TOmApplicationWindow::AddComponent(TOmApplicationComponent* component)
{
    component->SetAdapter(FAdapter);
    FByTag[component->GetTag()] = component;
    FOrdered.push_back(component);
    Own(component);
    component->SetAddedToWindow(true);
}

TOmApplicationComponent* TOmApplicationWindow::GetComponentByTag(const std::string& tag) const
{
    const auto found = FByTag.find(tag);
    return found != FByTag.end() ? found->second : nullptr;
}

void TOmApplicationWindow::AddComponentToPanel(TOmApplicationComponent* panel, TOmApplicationComponent* component)
{
    component->SetAdapter(FAdapter);
    const auto firstContainerFrom = [this](std::vector<TOmApplicationComponent*>::iterator from) {
        return std::find_if(from, FOrdered.end(), [](TOmApplicationComponent* c) { return c->IsContainer(); });
    };
    if (component->IsContainer()) {
        component->SetParentPanel(panel);
        FOrdered.push_back(component);
    } else if (panel != nullptr && panel == FMainPanel) {
        FOrdered.insert(firstContainerFrom(FOrdered.begin()), component);
    } else {
        // After its panel and that panel's plain components; a panel not in
        // the order leaves the component out of it.
        const auto at = std::find(FOrdered.begin(), FOrdered.end(), panel);
        if (at != FOrdered.end())
            FOrdered.insert(firstContainerFrom(at + 1), component);
    }
    FByTag[component->GetTag()] = component;
    Own(component);
    component->SetAddedToWindow(true);
}

TOmApplicationComponent* TOmApplicationWindow::CreateMainPanel()
{
    return new TOmDefaultMainPanel(0, 0, 1, 1, this);
}

TOmApplicationComponent* TOmApplicationWindow::GetMainPanel()
{
    if (FMainPanel == nullptr) {
        FMainPanel = CreateMainPanel();
        FMainPanel->SetAdapter(FAdapter);
        Own(FMainPanel);
    }
    return FMainPanel;
}

void TOmApplicationWindow::RemoveAllComponents()
{
    std::vector<TOmApplicationComponent*> owned;
    owned.swap(FOwned);
    FOwnedSet.clear();
    FByTag.clear();
    FOrdered.clear();
    FMainPanel = nullptr;
    for (TOmApplicationComponent* component : owned)
        delete component;
}
