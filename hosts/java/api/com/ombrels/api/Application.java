package com.ombrels.api;

import com.ombrels.api.platform.ApplicationBase;

/**
 * A Java application of the server. The host creates one per application
 * session through the application's factory and calls the methods below;
 * override those the application needs. Once the session is over the host
 * calls invalidate(), and the helpers throw IllegalStateException.
 *
 * <p>The rule of every UI toolkit: a session's objects are touched only by
 * the host's calls into that session (its listeners, start(), stop(),
 * addComponents()) and by the runnables posted to it with postEvent. Every
 * other thread, whoever made it, where and when (a static pool, a Timer, a
 * thread that a listener or a static initialiser started), acts for no
 * session: it can find, read, change or stop no session's objects
 * (IllegalStateException) and posts its work instead, which every thread may
 * do at any time:
 *
 * <pre>
 * static final ExecutorService POOL = Executors.newFixedThreadPool(2);
 * // in a listener:
 * POOL.submit(() -&gt; {
 *     String found = lookUp(key);
 *     app.postEvent(() -&gt; result.setValue(found));
 * });
 * </pre>
 *
 * <p>Another session's objects: a call of the host's into an application, or
 * a runnable posted to it, never waits for another application's lock,
 * which could deadlock two sessions that call each other. From there, a
 * change of another session's window or component that answers nothing but
 * success (Component's setValue, resetValue, setAttribute, storeAttribute,
 * sendCommand, setItems, setItemList, setScriptingName, setArgument, reset
 * and delete; Window's flush, close, setTitle, locate and print) is handed
 * to that session and made in its order, after the work it has at hand,
 * counting towards the sending session's limit of work handed over (the
 * same number as its posted-work limit); the setters then answer true. What
 * a session would hand over once it has ended is refused. postEvent on
 * another application posts as always. Every other call on another
 * session's objects there throws IllegalStateException: post it to that
 * session with postEvent.
 * Posting and handing over need the object itself: a handle alone reaches
 * no other session, and an application binds its handle once, as it is
 * created.
 *
 * <p>Texts: what the helpers of Application, Window and Component send is
 * carried as UTF-8 text. A NUL character (U+0000) or an unpaired surrogate,
 * which such a text cannot carry, is sent as U+FFFD, and the rest of the text
 * with it: "a\0b" arrives as "a\uFFFDb".
 */
public abstract class Application extends ApplicationBase {
    private volatile int handle;
    // The application's name, for the work posted after the session ended.
    private final String name;

    protected Application(int handle) {
        this.handle = handle;
        name = BaseSetAppReference(handle, this);
    }

    public int getHandle() {
        return handle;
    }

    // --- Called by the host ---------------------------------------------------

    /** A window that the session's stored state names; null for none. */
    public Window invokeWindowFactory(String token, String typeName) {
        return null;
    }

    /** The handle of the window that invokeWindowFactory created last; 0 for none. */
    public int getToken() {
        return 0;
    }

    /** The answer to requestAuthentication: 1 authenticated, 0 refused. */
    public void onAuthentication(int result, String userName) {
    }

    /** The native peer is gone. */
    public void invalidate() {
        handle = 0;
    }

    public void notifyClientPoll() {
    }

    public void start() {
    }

    public void stop() {
    }

    /** An application-level client event; true when the application handled it. */
    public boolean applicationAction(String source, String action, String parameter) {
        return false;
    }

    public void notifyFileChosen(Window window, String file) {
    }

    public void notifyFileSent(Window window, String file) {
    }

    // --- Services of the host -------------------------------------------------

    /**
     * Adds the window and shows it on the client; its addComponents() runs
     * once, here or when the session starts. Adding a window that is shown
     * already, or whose addComponents() is running (it adds itself, or adds a
     * window that adds it back), throws IllegalStateException and sends
     * nothing. When addComponents() throws, nothing of the window is sent and
     * this throws IllegalStateException with that exception as its cause; a
     * type name that the protocol cannot carry throws IllegalArgumentException.
     */
    public void addWindow(Window window) {
        BaseAddWindow(handle, handleOf(window));
    }

    public void messageBox(String title, String text) {
        BaseMessageBox(handle, title, text);
    }

    public void showErrorDialog(String text) {
        BaseShowErrorDialog(handle, text);
    }

    public void showWorkingDialog(String title, String message, boolean cancel) {
        BaseShowWorkingDialog(handle, title, message, cancel);
    }

    public void closeWorkingDialog() {
        BaseCloseWorkingDialog(handle);
    }

    public void executeMenuItem(String item) {
        BaseExecuteOmbrelMenuItem(handle, item);
    }

    public String getAuthenticatedUserName() {
        return BaseGetAuthenticatedUserName(handle);
    }

    public void reportServerError(String text) {
        BaseReportServerError(handle, text);
    }

    public void saveUrlToFile(String url, String file) {
        BaseSaveUrlToFile(handle, url, file);
    }

    /** A session variable ("AppName", the client's variables...). */
    public String getVariableValue(String name, String defaultValue) {
        return BaseGetVariableValue(handle, name, defaultValue);
    }

    public void requestAuthentication(String text) {
        BaseRequestAuthentication(handle, text);
    }

    public int getPollTime() {
        return BaseGetPollTime(handle);
    }

    public void setPollTime(int time) {
        BaseSetPollTime(handle, time);
    }

    /**
     * Runs the runnable later, in step with the session's client events,
     * acting for this session; open to every thread at any time, and the way
     * to reach this session from a thread that acts for none or for another
     * session (see above). Once the session has ended the runnable is
     * dropped without an exception (the system log says so once for the
     * application). Throws IllegalStateException past
     * Java\posted-work-limit runnables waiting, counted against the posting
     * session when it is posted from another session's call or runnable,
     * else against this one.
     */
    public void postEvent(Runnable event) {
        BasePostEvent(handle, event, name);
    }

    public void showDocument(String url, String target) {
        BaseShowDocument(handle, url, target);
    }

    /** The client's protocol version, major * 65536 + minor; 0 while no client is attached. */
    public int getProtocolVersion() {
        return BaseGetProtocolVersion(handle);
    }

    public void registerSeeplineChannel(String channel, String name, String description, String icon, String token,
            boolean persistent) {
        BaseRegisterSeeplineChannel(handle, channel, name, description, icon, token, persistent);
    }

    public void alertWithIcon(String channel, String icon, String tip, String sound, String text) {
        BaseAlertWithIcon(handle, channel, icon, tip, sound, text);
    }

    public void alertWithAnimatedIcons(String channel, String icons, int delay, String tip, String sound,
            String text) {
        BaseAlertWithAnimatedIcons(handle, channel, icons, delay, tip, sound, text);
    }

    public void hideIcon(String channel) {
        BaseHideIcon(handle, channel);
    }

    public void alertWithPopup(String channel, String title, String text, String sound, int time, String icon,
            String tip) {
        BaseAlertWithPopup(handle, channel, title, text, sound, time, icon, tip);
    }

    public void alertWithBringToFront(String channel, String text) {
        BaseAlertWithBringToFront(handle, channel, text);
    }

    public void showIcon(String channel, String icon, String tip, String sound) {
        BaseShowIcon(handle, channel, icon, tip, sound);
    }

    public void setSeeplineChannelToken(String channel, String token) {
        BaseSetSeeplineChannelToken(handle, channel, token);
    }

    public void startOmbrel(String name, int flags, String server, String user, String password, String arguments) {
        BaseStartOmbrel(handle, name, flags, server, user, password, arguments);
    }

    public void showOpenDialog(Window window) {
        BaseShowOpenDialog(handle, handleOf(window));
    }

    public void sendFile(Window window, String file, int flags, String name) {
        BaseSendFile(handle, handleOf(window), file, flags, name);
    }

    public void printPdf(String option) {
        BasePrintPdf(handle, option);
    }

    private static int handleOf(Window window) {
        return window == null ? 0 : window.getHandle();
    }
}
