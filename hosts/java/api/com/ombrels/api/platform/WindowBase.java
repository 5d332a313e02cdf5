package com.ombrels.api.platform;

import com.ombrels.api.Component;

/**
 * The host's window natives. The first argument of each is the handle of the
 * window's native peer (the creation natives take the application's and answer
 * the new window's), which must be the handle of the object called on; a
 * handle that names no live window, or another object's, raises
 * IllegalStateException.
 */
public abstract class WindowBase {
    protected WindowBase() {
    }

    /**
     * The application object with its handle: a handle alone reaches no other
     * session; the parent window and binder panel must be of its session.
     */
    protected native int BaseCreateWindow(ApplicationBase application, int app, boolean main, boolean frame);

    protected native int BaseCreatePageWindow(ApplicationBase application, int app, String token, int parentWindow,
            int binderPanel);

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
