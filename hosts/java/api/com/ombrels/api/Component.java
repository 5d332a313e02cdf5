package com.ombrels.api;

import com.ombrels.api.platform.ComponentBase;

import java.util.List;
import java.util.concurrent.CopyOnWriteArrayList;
import java.util.function.BiConsumer;
import java.util.function.Consumer;

/**
 * A component of a window, known to the host by its handle. Its tag ("0",
 * "1"... unless setTag changes it before it is added) names it to the client.
 * From another application's listeners its changes are handed over and its
 * other calls refused (see Application), and its texts are carried as
 * Application says.
 */
public class Component extends ComponentBase {
    private volatile int handle;
    private final Window window;
    private volatile boolean addedToWindow;
    private volatile String parentTag = "";
    private final List<Consumer<String>> valueListeners = new CopyOnWriteArrayList<>();
    private final List<BiConsumer<String, String>> actionListeners = new CopyOnWriteArrayList<>();
    // The thread of the host's delivery of an action while it runs, which acts
    // for the session: its action() needs no check. Only that thread ever
    // finds itself here, and it reads its own restore afterwards.
    private Thread deliveringAction;

    // Whether a class overrides valueChanged or fireValueChangeEvent, found
    // once per class: its components hear every value the client reports.
    private static final ClassValue<Boolean> HEARS_VALUES = new ClassValue<>() {
        @Override
        protected Boolean computeValue(Class<?> type) {
            for (Class<?> c = type; c != Component.class; c = c.getSuperclass()) {
                if (declares(c, "valueChanged") || declares(c, "fireValueChangeEvent")) {
                    return true;
                }
            }
            return false;
        }

        private boolean declares(Class<?> type, String name) {
            try {
                type.getDeclaredMethod(name, String.class);
                return true;
            } catch (NoSuchMethodException e) {
                return false;
            } catch (LinkageError | SecurityException e) {
                return true;  // a class whose methods cannot all be read keeps its calls
            }
        }
    };

    /** A component of the client type, placed at x, y with that size. */
    public Component(Window window, String type, int x, int y, int width, int height, String argument) {
        this.window = window;
        handle = BaseCreateComponent(type, x, y, width, height, argument, window, window.getHandle());
        if (HEARS_VALUES.get(getClass())) {
            BaseHearValues(handle);
        }
    }

    public int getHandle() {
        return handle;
    }

    public Window getWindow() {
        return window;
    }

    public String getTag() {
        return BaseGetTag(handle);
    }

    /**
     * A tag that is empty or null, holds ':', '|' or a line break, or is held
     * by another component of the window throws IllegalArgumentException.
     */
    public void setTag(String tag) {
        BaseSetTag(handle, tag);
    }

    public void setArgument(String argument) {
        BaseSetArg(handle, argument);
    }

    public String getValue() {
        return BaseGetValue(handle);
    }

    /** Sent at once when the component is on the client, else with it. */
    public boolean setValue(String value) {
        return BaseSetValue(handle, value, true);
    }

    /** Changes the value without sending it; the next reset sends it. */
    public void resetValue(String value) {
        BaseResetValue(handle, value);
    }

    /**
     * An attribute name (here, in storeAttribute and setItemList) or command
     * name that is empty or null, or holds ':', '|' or a line break, throws
     * IllegalArgumentException, as a tag does.
     */
    public boolean setAttribute(String name, String value) {
        return BaseSetAttribute(handle, checkedName("Attribute name", name), "", value);
    }

    public boolean setAttribute(String name, String qualifier, String value) {
        return BaseSetAttribute(handle, checkedName("Attribute name", name), qualifier, value);
    }

    public String getAttribute(String name, String defaultValue) {
        return BaseGetAttribute(handle, name, defaultValue);
    }

    /** Keeps the attribute without telling the client. */
    public boolean storeAttribute(String name, String qualifier, String value) {
        return BaseStoreAttribute(handle, checkedName("Attribute name", name), qualifier, value);
    }

    /** A one-time command to the client's component; its name is checked as an attribute name. */
    public void sendCommand(String name, String value) {
        BaseSendCommandAttribute(handle, checkedName("Command name", name), value);
    }

    /** The name under which stored sessions find the component. */
    public void setScriptingName(String name) {
        BaseSetScriptingName(handle, name);
    }

    /** The "items" list of the client's component. */
    public void setItems(String[] items) {
        setItemList("items", items);
    }

    public void setItemList(String name, String[] items) {
        BaseSetItemListAttribute(handle, checkedName("Attribute name", name), items);
    }

    // Attribute and command names are fields of the protocol line, as tags are.
    private static String checkedName(String what, String name) {
        if (name == null || name.isEmpty()) {
            throw new IllegalArgumentException(what + " is empty");
        }
        for (int i = 0; i < name.length(); i++) {
            char c = name.charAt(i);
            if (c == ':' || c == '|' || c == '\r' || c == '\n') {
                throw new IllegalArgumentException(
                        what + " \"" + name + "\" holds ':', '|' or a line break, which the protocol cannot carry");
            }
        }
        return name;
    }

    /** Destroys the native peer (the window forgets the component). */
    public void delete() {
        BaseDelete(handle);
    }

    public String getParentTag() {
        return parentTag;
    }

    /**
     * Called with each value the client reports. Listeners are the session's
     * own: adding one, as delivering a value or an action, is refused
     * (IllegalStateException) to a thread that does not act for the session.
     */
    public void addValueChangeListener(Consumer<String> listener) {
        BaseHearValues(handle);
        valueListeners.add(listener);
    }

    /** Called with each action the client reports: the action and its argument. */
    public void addActionListener(BiConsumer<String, String> listener) {
        BaseCheckActing(handle);
        actionListeners.add(listener);
    }

    // --- Called by the host ---------------------------------------------------

    /**
     * Called with each value the client reports, once the component has a
     * value-change listener or its class overrides this method or
     * fireValueChangeEvent; getValue() holds the value in every case.
     */
    public void valueChanged(String value) {
        fireValueChangeEvent(value);
    }

    public void fireValueChangeEvent(String value) {
        BaseCheckActing(handle);
        for (Consumer<String> listener : valueListeners) {
            listener.accept(value);
        }
    }

    public void attributeChanged(String name, String value) {
    }

    public String getSpecification() {
        return BaseGetSpecification(handle);
    }

    public void action(String action, String argument) {
        if (deliveringAction != Thread.currentThread()) {
            BaseCheckActing(handle);
        }
        for (BiConsumer<String, String> listener : actionListeners) {
            listener.accept(action, argument);
        }
    }

    // The host's call with each action the client reports, on a thread that
    // acts for the component's session.
    private void deliverAction(String action, String argument) {
        Thread outer = deliveringAction;
        deliveringAction = Thread.currentThread();
        try {
            action(action, argument);
        } finally {
            deliveringAction = outer;
        }
    }

    public boolean isContainer() {
        return false;
    }

    public void setParentPanelByTag(String tag) {
        parentTag = tag;
    }

    public boolean isAddedToWindow() {
        return addedToWindow;
    }

    public void setAddedToWindow(boolean added) {
        addedToWindow = added;
    }

    public void reset() {
        BaseReset(handle);
    }

    /** Called by the host when the component's native peer is gone. */
    public void invalidate() {
        handle = 0;
    }
}
