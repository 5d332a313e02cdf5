// The engine's one way into the COBOL side: exactly the requests the engine
// makes of the bridge's entries. The screen bridge installs the implementation
// that calls them; until then the engine acts as with no application (every
// request leaves its out values as they were).
#pragma once

#include <cobrt/cobrt.hpp>

#include <cstdint>

class TAaCobolSide {
public:
    virtual ~TAaCobolSide() = default;
    // The COBOL application of the calling thread, or leaves 0.
    virtual void GetApplication(cobrt::Ref* app) = 0;
    // A COBOL screen for the engine's screen handle, named by a NUL-ended text.
    virtual void ScreenCreate(cobrt::Ref* cobScreen, uint32_t engineScreen, const char* name) = 0;
    // Hands the screen over for showing and returns at once.
    virtual void ScreenDisplay(cobrt::Ref cobScreen) = 0;
    // Blocks until the user has ended the accept; the key's name comes back
    // NUL-ended in the 100-byte area (empty: no key).
    virtual void ScreenAccept(cobrt::Ref cobScreen, int32_t* timeOut, char* keyName) = 0;
    virtual void ScreenDestroy(cobrt::Ref cobScreen) = 0;
    // Blocks until one key has ended the wait; its three bytes go to `keyBlock`.
    virtual void GetKey(char* keyBlock) = 0;
    virtual void KeyGroupCreate(cobrt::Ref* group) = 0;
    virtual void KeyGroupAddKey(cobrt::Ref group, const char* keyName) = 0;
    virtual void SetKeyGroup(cobrt::Ref app, cobrt::Ref group) = 0;
    virtual void AddWindow(cobrt::Ref app, uint32_t window) = 0;
    virtual void MessageBox(cobrt::Ref app, const char* title, const char* text) = 0;
    virtual void ErrorDialog(cobrt::Ref app, const char* text) = 0;
};

// Installs the COBOL side (null: none); it must outlive every engine call.
void AaSetCobolSide(TAaCobolSide* side);
// The installed side, or one that does nothing.
TAaCobolSide& AaCobolSide();
