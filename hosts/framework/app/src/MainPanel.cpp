/*
 * Panels that hold back their children until they are in a window. AddChild queues a child in
 * FPending while the panel is not added or has no window, and SetAddedToWindow later hands the
 * queue to the window in the order of arrival. The default panel marks itself added in its
 * constructor, so with a window its children skip the queue.
 */
#include "om/MainPanel.h"

#include "om/ApplicationWindow.h"

namespace {

constexpr char MainPanelTag[] = "MainPanel";

}  // namespace

TOmMainPanel::TOmMainPanel(int32_t x, int32_t y, int32_t width, int32_t height, TOmApplicationComponent* parent,
                           TOmApplicationWindow* window)
    : TOmApplicationComponent("G", x, y, width, height, "", window)
{
    SetArg(parent != nullptr ? parent->GetTag() : MainPanelTag);
}

TOmMainPanel::~TOmMainPanel() = default;

void TOmMainPanel::SetParentPanel(TOmApplicationComponent* panel)
{
    if (panel != nullptr)
        SetArg(panel->GetTag());
}

void TOmMainPanel::SetAddedToWindow(bool added)
{
    TOmApplicationComponent::SetAddedToWindow(added);
    if (!added || GetWindow() == nullptr)
        return;
    // Emptying FPending before the first call means that a repeated SetAddedToWindow(true) does
    // not hand over the same children twice.
    std::vector<TOmApplicationComponent*> children;
    children.swap(FPending);
    for (TOmApplicationComponent* child : children)
        GetWindow()->AddComponentToPanel(this, child);
}

void TOmMainPanel::AddChild(TOmApplicationComponent* child)
{
    if (IsAddedToWindow() && GetWindow() != nullptr)
        GetWindow()->AddComponentToPanel(this, child);
    else
        FPending.push_back(child);
}

TOmDefaultMainPanel::TOmDefaultMainPanel(int32_t x, int32_t y, int32_t width, int32_t height,
                                         TOmApplicationWindow* window)
    : TOmMainPanel(x, y, width, height, nullptr, window)
{
    SetTag(MainPanelTag);
    SetAddedToWindow(true);
}

TOmDefaultMainPanel::~TOmDefaultMainPanel() = default;
