package com.ombrels.api.platform;

import com.ombrels.api.Application;

/**
 * The host's application natives. The first argument of each is the handle of
 * the application's native peer; a handle that names no live application
 * raises IllegalStateException.
 */
public class ApplicationBase {
    protected ApplicationBase() {
    }

    protected static native void BaseAddWindow(int app, int window);

    /** Binds the handle to the application object, once; answers the application's name. */
    protected static native String BaseSetAppReference(int app, Application application);

    protected static native void BaseMessageBox(int app, String title, String text);

    protected static native void BaseShowErrorDialog(int app, String text);

    protected static native void BaseShowWorkingDialog(int app, String title, String message, boolean cancel);

    protected static native void BaseCloseWorkingDialog(int app);

    protected static native void BaseExecuteOmbrelMenuItem(int app, String item);

    protected static native String BaseGetAuthenticatedUserName(int app);

    protected static native void BaseReportServerError(int app, String text);

    protected static native void BaseSaveUrlToFile(int app, String url, String file);

    protected static native String BaseGetVariableValue(int app, String name, String defaultValue);

    protected static native void BaseRequestAuthentication(int app, String text);

    protected static native int BaseGetPollTime(int app);

    protected static native void BaseSetPollTime(int app, int time);

    /**
     * Posts to the application of the handle, which must be this object's:
     * a handle alone reaches no session.
     */
    /** Posts to the handle's session; dropped once it has ended, counted under the application's name. */
    protected native void BasePostEvent(int app, Runnable event, String application);

    protected static native void BaseShowDocument(int app, String url, String target);

    protected static native int BaseGetProtocolVersion(int app);

    protected static native void BaseRegisterSeeplineChannel(int app, String channel, String name, String description,
            String icon, String token, boolean persistent);

    protected static native void BaseAlertWithIcon(int app, String channel, String icon, String tip, String sound,
            String text);

    protected static native void BaseAlertWithAnimatedIcons(int app, String channel, String icons, int delay,
            String tip, String sound, String text);

    protected static native void BaseHideIcon(int app, String channel);

    protected static native void BaseAlertWithPopup(int app, String channel, String title, String text, String sound,
            int time, String icon, String tip);

    protected static native void BaseAlertWithBringToFront(int app, String channel, String text);

    protected static native void BaseShowIcon(int app, String channel, String icon, String tip, String sound);

    protected static native void BaseSetSeeplineChannelToken(int app, String channel, String token);

    protected static native void BaseStartOmbrel(int app, String name, int flags, String server, String user,
            String password, String arguments);

    protected static native void BaseShowOpenDialog(int app, int window);

    protected static native void BaseSendFile(int app, int window, String file, int flags, String name);

    protected static native void BasePrintPdf(int app, String option);
}
