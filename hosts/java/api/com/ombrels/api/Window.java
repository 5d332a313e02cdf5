package com.ombrels.api;

/** A window of an application, known to the host by its handle. */
public class Window {
    private volatile int handle;

    protected Window(int handle) {
        this.handle = handle;
    }

    public int getHandle() {
        return handle;
    }

    /** Called by the host when the window's native peer is gone. */
    public void invalidate() {
        handle = 0;
    }
}
