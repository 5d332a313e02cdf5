package com.ombrels.api.platform;

import com.ombrels.api.Application;

/**
 * The host's application natives. The first argument of each is the handle of
 * the application's native peer, which must be the handle of the object
 * called on: a handle that names no live application, or another object's,
 * raises IllegalStateException, one text for both.
 */
public class ApplicationBase {
    protected ApplicationBase() {
    }

    protected native void BaseAddWindow(int app, int window);

    /** Binds the handle to the application object, once; answers the application's name. */
    protected native String BaseSetAppReference(int app, Application application);

    protected native void BaseMessageBox(int app, String title, String text);

    protected native void BaseShowErrorDialog(int app, String text);

    protected native void BaseShowWorkingDialog(int app, String title, String message, boolean cancel);

    protected native void BaseCloseWorkingDialog(int app);

    protected native void BaseExecuteOmbrelMenuItem(int app, String item);

    protected native String BaseGetAuthenticatedUserName(int app);

    protected native void BaseReportServerError(int app, String text);

    protected native void BaseSaveUrlToFile(int app, String url, String file);

    protected native String BaseGetVariableValue(int app, String name, String defaultValue);

    protected native void BaseRequestAuthentication(int app, String text);

    protected native int BaseGetPollTime(int app);

    protected native void BaseSetPollTime(int app, int time);

    /**
     * Posts to the handle's session, which must be this object's; dropped,
     * and counted under the application's name, once it has ended or when
     * the handle is another object's: a handle alone reaches no session.
     */
    protected native void BasePostEvent(int app, Runnable event, String application);

    protected native void BaseShowDocument(int app, String url, String target);

    protected native int BaseGetProtocolVersion(int app);

    protected native void BaseRegisterSeeplineChannel(int app, String channel, String name, String description,
            String icon, String token, boolean persistent);

    protected native void BaseAlertWithIcon(int app, String channel, String icon, String tip, String sound,
            String text);

    protected native void BaseAlertWithAnimatedIcons(int app, String channel, String icons, int delay,
            String tip, String sound, String text);

    protected native void BaseHideIcon(int app, String channel);

    protected native void BaseAlertWithPopup(int app, String channel, String title, String text, String sound,
            int time, String icon, String tip);

    protected native void BaseAlertWithBringToFront(int app, String channel, String text);

    protected native void BaseShowIcon(int app, String channel, String icon, String tip, String sound);

    protected native void BaseSetSeeplineChannelToken(int app, String channel, String token);

    protected native void BaseStartOmbrel(int app, String name, int flags, String server, String user,
            String password, String arguments);

    protected native void BaseShowOpenDialog(int app, int window);

    protected native void BaseSendFile(int app, int window, String file, int flags, String name);

    protected native void BasePrintPdf(int app, String option);

    /**
     * The host's last release of the application: the native peer goes while
     * this thread holds the object's monitor, so that code synchronised on the
     * application waits for its end. Entered here, the monitor stays light
     * when nobody waits on it; entered through JNI it would be inflated, one
     * monitor per session until the machine deflates them. Called on any
     * other occasion, it does nothing.
     */
    private synchronized void destroyPeer() {
        BaseDestroyPeer();
    }

    private native void BaseDestroyPeer();
}
