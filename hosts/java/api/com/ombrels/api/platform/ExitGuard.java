package com.ombrels.api.platform;

import java.security.Permission;

/**
 * Only the server's operator stops the server: System.exit and Runtime.halt
 * throw SecurityException, and the host logs who called them. Java's standard
 * streams stay the host's: one application replacing System.out for the
 * whole machine would run its code inside every other application's prints.
 * So do the machine's other hooks that the JDK guards by a permission: the
 * default uncaught-exception handler, the URL, content and socket factories,
 * and the default proxy selector, cookie handler, response cache and
 * authenticator. Every other permission is granted, as without a security manager, except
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

    static final String HOOKS_RULE = " is refused: the machine's hooks are the host's, as its streams are; code "
            + "installed there would run inside the calls of every application that the machine runs, and read or "
            + "change their users' sessions";

    @Override
    public void checkPermission(Permission permission) {
        String name = permission.getName();
        if (permission instanceof RuntimePermission) {
            switch (name) {
                case "setSecurityManager" -> throw new SecurityException(
                        "The server's security manager cannot be replaced");
                case "setIO" -> throw new SecurityException(STREAMS_REFUSED);
                case "setDefaultUncaughtExceptionHandler" -> throw new SecurityException(
                        "Thread.setDefaultUncaughtExceptionHandler" + HOOKS_RULE);
                case "setFactory" -> throw new SecurityException("Installing a factory for the whole machine "
                        + "(URL.setURLStreamHandlerFactory, URLConnection.setContentHandlerFactory, "
                        + "Socket.setSocketImplFactory, ServerSocket.setSocketFactory)" + HOOKS_RULE);
                default -> {
                }
            }
        } else if (permission instanceof java.net.NetPermission) {
            switch (name) {
                case "setProxySelector" -> throw new SecurityException("ProxySelector.setDefault" + HOOKS_RULE);
                case "setCookieHandler" -> throw new SecurityException("CookieHandler.setDefault" + HOOKS_RULE);
                case "setResponseCache" -> throw new SecurityException("ResponseCache.setDefault" + HOOKS_RULE);
                case "setDefaultAuthenticator" -> throw new SecurityException(
                        "Authenticator.setDefault" + HOOKS_RULE);
                default -> {
                }
            }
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
