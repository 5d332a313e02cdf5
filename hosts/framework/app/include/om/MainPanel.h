// The root panel of a window ("G"): a container that names its parent panel
// in its argument and holds back children until it is added to its window.
#pragma once

#include "om/ApplicationComponent.h"

#include <vector>

class TOmMainPanel : public TOmApplicationComponent {
public:
    // The argument is the parent's tag, or "MainPanel" without a parent.
    TOmMainPanel(int32_t x, int32_t y, int32_t width, int32_t height, TOmApplicationComponent* parent,
                 TOmApplicationWindow* window);
    ~TOmMainPanel() override;

    void SetParentPanel(TOmApplicationComponent* panel) override;
    // Once added, hands the children collected so far to the window, in order.
    void SetAddedToWindow(bool added) override;
    bool IsContainer() const override { return true; }

    // Straight to the window once the panel is added to it; held back before.
    void AddChild(TOmApplicationComponent* child);

private:
    std::vector<TOmApplicationComponent*> FPending;  // not owned
};

// The panel a window makes for itself: tag "MainPanel", added at once.
class TOmDefaultMainPanel : public TOmMainPanel {
public:
    TOmDefaultMainPanel(int32_t x, int32_t y, int32_t width, int32_t height, TOmApplicationWindow* window);
    ~TOmDefaultMainPanel() override;
};
