package com.ombrels.api.platform;

/**
 * The host's component natives. The first argument of each but
 * BaseCreateComponent is the handle of the component's native peer; a handle
 * that names no live component raises IllegalStateException.
 */
public abstract class ComponentBase {
    protected ComponentBase() {
    }

    protected native int BaseCreateComponent(String type, int x, int y, int width, int height, String argument,
            int window);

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

    protected native boolean BaseStoreAttribute(int component, String name, String qualifier, String value);
}
