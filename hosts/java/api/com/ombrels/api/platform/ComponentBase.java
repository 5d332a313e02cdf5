package com.ombrels.api.platform;

/**
 * The host's component natives. The first argument of each but
 * BaseCreateComponent is the handle of the component's native peer, which
 * must be the handle of the object called on; a handle that names no live
 * component, or another object's, raises IllegalStateException.
 */
public abstract class ComponentBase {
    protected ComponentBase() {
    }

    /** The window object with its handle: a handle alone reaches no other session's window. */
    protected native int BaseCreateComponent(String type, int x, int y, int width, int height, String argument,
            WindowBase window, int handle);

    protected native String BaseGetSpecification(int component);

    protected native boolean BaseSetAttribute(int component, String name, String qualifier, String value);

    protected native String BaseGetAttribute(int component, String name, String defaultValue);

    protected native String BaseGetValue(int component);

    protected native boolean BaseSetValue(int component, String value, boolean flag);

    protected native void BaseResetValue(int component, String value);

    protected native void BaseSetScriptingName(int component, String name);

    protected native String BaseGetTag(int component);

    protected native void BaseSetTag(int component, String tag);

    protected native void BaseSetArg(int component, String argument);

    protected native void BaseDelete(int component);

    protected native void BaseSendCommandAttribute(int component, String name, String value);

    protected native void BaseSetItemListAttribute(int component, String name, String[] items);

    protected native void BaseReset(int component);

    /**
     * Nothing, on a thread that acts for the component's session; anywhere
     * else IllegalStateException, as for the setters' refusal.
     */
    protected native void BaseCheckActing(int component);

    /**
     * The host calls valueChanged with each value the client reports from now
     * on (until then it only keeps the value); refused as BaseCheckActing is.
     */
    protected native void BaseHearValues(int component);

    protected native boolean BaseStoreAttribute(int component, String name, String qualifier, String value);
}
