// The installed COBOL side, or one that answers as with no application.
#include "adis/AaCobolSide.h"

#include <atomic>

namespace {

// Stands in when no COBOL side is installed, which spares callers a null test. Output parameters
// are left untouched, so callers must initialise them first.
class TNoCobolSide final : public TAaCobolSide {
public:
    void GetApplication(cobrt::Ref*) override {}
    void ScreenCreate(cobrt::Ref*, uint32_t, const char*) override {}
    void ScreenDisplay(cobrt::Ref) override {}
    void ScreenAccept(cobrt::Ref, int32_t*, char*) override {}
    void ScreenDestroy(cobrt::Ref) override {}
    void GetKey(char*) override {}
    void KeyGroupCreate(cobrt::Ref*) override {}
    void KeyGroupAddKey(cobrt::Ref, const char*) override {}
    void SetKeyGroup(cobrt::Ref, cobrt::Ref) override {}
    void AddWindow(cobrt::Ref, uint32_t) override {}
    void MessageBox(cobrt::Ref, const char*, const char*) override {}
    void ErrorDialog(cobrt::Ref, const char*) override {}
};

TNoCobolSide gNone;
std::atomic<TAaCobolSide*> gSide{nullptr};

} // namespace

void AaSetCobolSide(TAaCobolSide* side) { gSide.store(side); }

TAaCobolSide& AaCobolSide()
{
    // Loaded once, so the test and the use see the same pointer even if another thread installs a
    // different side in between.
    TAaCobolSide* side = gSide.load();
    return side ? *side : gNone;
}
