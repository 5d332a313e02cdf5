// TOmTypedWindow: the window of a host that names its type. Its
// initialisation takes the type's specification from the process-wide cache
// of window types, or builds it from the components and enters it.
#pragma once

#include "om/ApplicationWindow.h"

class TOmReadersWriterLock;

class TOmTypedWindow : public TOmApplicationWindow {
public:
    // A generated token (main window, frame or dialog).
    TOmTypedWindow(TOmSessionAdapter* adapter, TOmApplicationClass* application, bool mainWindow, bool frame);
    // A given token.
    TOmTypedWindow(TOmSessionAdapter* adapter, TOmApplicationClass* application, const std::string& token);

    // The window's type name.
    virtual std::string GenerateTypeString() = 0;
    virtual void AfterInitializeWindow() {}

    void InitializeWindow() override { InitializeTypedWindow(); }
    void InitializeTypedWindow();

    // The lock of the process's specification cache.
    static TOmReadersWriterLock& SpecificationCacheLock();
};
