package com.ombrels.api;

import com.ombrels.api.platform.WindowBase;

/**
 * A window of an application, known to the host by its handle. The host calls
 * addComponents() once before the window is first described to a client,
 * then start(), stop() and onClose() as the session goes; override those the
 * window needs. Components go into the window's main panel with add(). A
 * window never added, or whose addComponents() threw, is released when its
 * session ends; its methods throw IllegalStateException from then on.
 * From another session's calls and threads its changes are handed over and
 * its other calls refused; from a thread that acts for no session every
 * call but posting is refused (see Application).
 */
public class Window extends WindowBase {
    private volatile int handle;
    private final Application application;
    private final Panel mainPanel;
    private Component windowComponent;

    /** A top-level window: the application's main window, a frame or a dialog. */
    protected Window(Application application, boolean main, boolean frame) {
        this.application = application;
        handle = BaseCreateWindow(application, application.getHandle(), main, frame);
        mainPanel = createMainPanel();
    }

    /** A page of the binder panel of another window; a null token is "". */
    protected Window(Application application, String token, Window parent, Component binderPanel) {
        this.application = application;
        handle = BaseCreatePageWindow(application, application.getHandle(), token, parent.getHandle(), binderPanel.getHandle());
        mainPanel = createMainPanel();
    }

    private Panel createMainPanel() {
        Panel panel = new Panel(this, 0, 0, 1, 1, "MainPanel");
        panel.setTag("MainPanel");
        return panel;
    }

    public int getHandle() {
        return handle;
    }

    public Application getApplication() {
        return application;
    }

    public Panel getMainPanel() {
        return mainPanel;
    }

    /**
     * Adds the component to the main panel. A component goes into its own
     * window once: adding it again, or adding a component of another window,
     * throws IllegalStateException; a component whose tag another component
     * of the window holds throws IllegalArgumentException.
     */
    public void add(Component component) {
        add(mainPanel, component);
    }

    public void add(Panel panel, Component component) {
        BaseAddComponentToPanel(handle, panel.getHandle(), component.getHandle());
    }

    /** Sent with the next creation of the window on the client. */
    public void setTitle(String title) {
        BaseSetTitle(handle, title);
    }

    public String getTitle() {
        return BaseGetTitle(handle);
    }

    /**
     * A modal window: while the client shows it, the application's other
     * windows take no input. The window's own component (type "WC") carries
     * the flag as its attribute "modal": made by the first call, which belongs
     * in addComponents(), so that it goes out with the window; a later call,
     * such as setModal(false) in a listener, is sent at once.
     */
    public void setModal(boolean modal) {
        if (windowComponent == null) {
            windowComponent = new Component(this, "WC", 0, 0, 0, 0, "");
            add(windowComponent);
        }
        windowComponent.setAttribute("modal", modal ? "1" : "0");
    }

    public boolean isModal() {
        return windowComponent != null && "1".equals(windowComponent.getAttribute("modal", "0"));
    }

    /** Position and size for the next creation; -1 centres. */
    public void locate(int x, int y, int width, int height) {
        BaseLocate(handle, x, y, width, height);
    }

    /**
     * Sends what is waiting for the client. A call on a thread of the
     * application's own sends what it changed when it returns; in the
     * host's calls (listeners, start(), posted runnables) changes leave with
     * the response.
     */
    public void flush() {
        BaseFlush(handle);
    }

    /**
     * Closes the window on the client and in the application. Closing a window
     * that is not shown (never added, or closed already) does nothing; any
     * other use of a closed window throws IllegalStateException.
     */
    public void close() {
        int window = handle;
        if (window != 0) {
            BaseClose(window);
        }
    }

    public void print(String text) {
        BasePrint(handle, text);
    }

    /** The component of that tag, or null. */
    public Component getComponent(String tag) {
        return BaseGetComponentByName(handle, tag);
    }

    public int getProtocolVersion() {
        return BaseGetProtocolVersion(handle);
    }

    public String getSpecification() {
        return BaseGetSpec(handle);
    }

    // --- Called by the host ---------------------------------------------------

    /** Makes and adds the components, before the window is first described. */
    public void addComponents() {
    }

    /**
     * The window type's name; a name that is empty or holds ':', '|' or a
     * line break makes addWindow throw IllegalArgumentException.
     */
    public String invokeGenerateTypeString() {
        return getClass().getName();
    }

    public int getMainPanelToken() {
        return mainPanel.getHandle();
    }

    public void invokeStart() {
        start();
    }

    public void invokeStop() {
        stop();
    }

    protected void start() {
    }

    protected void stop() {
    }

    /** The client closed the window. */
    public void onClose() {
    }

    /** The window's own state to keep with the session; null keeps none. */
    public byte[] invokeDoStore() {
        return null;
    }

    /** The state that invokeDoStore gave; true when it was taken. */
    public boolean invokeDoRetrieve(byte[] state) {
        return true;
    }

    /** Called by the host when the window's native peer is gone. */
    public void invalidate() {
        handle = 0;
    }
}
