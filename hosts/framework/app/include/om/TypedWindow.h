// TOmTypedWindow: the window of a host that names its type. Its
// initialisation builds the window's specification from its components and
// enters it in the process-wide cache of window types, which reports windows
// of one type whose specifications differ.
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

private:
    // Caches the type's first specification for the application and the
    // client's escaping; logs once per type when this one differs.
    void EnterSpecification(const std::string& type, const std::string& specification);
};
