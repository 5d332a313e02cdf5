package com.ombrels.api.platform;

import java.security.Permission;

/**
 * Only the server's operator stops the server: System.exit and Runtime.halt
 * throw SecurityException, and the host logs who called them. Java's standard
 * streams stay the host's: one application replacing System.out for the
 * whole machine would run its code inside every other application's prints.
 * Every other permission is granted, as without a security manager, except
 * replacing this one.
 */
@SuppressWarnings("removal")  // the one way JDK 17 offers to refuse an exit
final class ExitGuard extends SecurityManager {
    static final String STREAMS_REFUSED = "System.setOut, System.setErr and System.setIn are refused: Java's "
            + "standard streams are the host's, shared by every application, and their output goes to the host's files";

    private ExitGuard() {
    }

    static void install() {
        System.setSecurityManager(new ExitGuard());
    }

    @Override
    public void checkPermission(Permission permission) {
        if (permission instanceof RuntimePermission && "setSecurityManager".equals(permission.getName())) {
            throw new SecurityException("The server's security manager cannot be replaced");
        }
        if (permission instanceof RuntimePermission && "setIO".equals(permission.getName())) {
            throw new SecurityException(STREAMS_REFUSED);
        }
    }

    @Override
    public void checkPermission(Permission permission, Object context) {
        checkPermission(permission);
    }

    @Override
    public void checkExit(int status) {
        String method = StackWalker.getInstance()
                .walk(frames -> frames.filter(frame -> frame.getClassName().equals("java.lang.Runtime"))
                        .map(StackWalker.StackFrame::getMethodName).findFirst())
                .orElse("exit");
        String call = (method.equals("halt") ? "Runtime.halt(" : "System.exit(") + status + ")";
        try {
            NativeExitRefused(call, Thread.currentThread().getName());
        } catch (LinkageError e) {
            // Natives not registered yet: the refusal stands all the same.
        }
        throw new SecurityException(call + " is refused: only the server's operator stops the server");
    }

    private static native void NativeExitRefused(String call, String thread);
}
