package com.ombrels.api.platform;

import com.ombrels.api.Component;

/**
 * The host's window natives. The first argument of each is the handle of the
 * window's native peer (the creation natives take the application's and answer
 * the new window's); a handle that names no live window raises
 * IllegalStateException.
 */
public abstract class WindowBase {
    protected WindowBase() {
    }

    protected native int BaseCreateWindow(int app, boolean main, boolean frame);

    protected native int BaseCreatePageWindow(int app, String token, int parentWindow, int binderPanel);

    protected native void BaseAddComponent(int window, int component);

    protected native void BaseAddComponentToPanel(int window, int panel, int component);

    protected native void BaseClose(int window);

    protected native void BaseFlush(int window);

    protected native void BaseLocate(int window, int x, int y, int width, int height);

    protected native void BaseSetTitle(int window, String title);

    protected native String BaseGetTitle(int window);

    protected native Component BaseGetComponentByName(int window, String tag);

    protected native int BaseGetProtocolVersion(int window);

    protected native String BaseGetSpec(int window);

    protected native void BasePrint(int window, String text);
}
