package com.ombrels.api.platform;

import java.security.Permission;
import java.util.Collection;
import java.util.Collections;
import java.util.Map;
import java.util.Properties;
import java.util.Set;
import java.util.function.BiFunction;
import java.util.function.Function;
import java.util.PropertyPermission;

/**
 * Only the server's operator stops the server: System.exit and Runtime.halt
 * throw SecurityException, and the host logs who called them. Java's standard
 * streams stay the host's: one application replacing System.out for the
 * whole machine would run its code inside every other application's prints.
 * So do the machine's other hooks that the JDK guards by a permission: the
 * default uncaught-exception handler, the URL, content and socket factories,
 * and the default proxy selector, cookie handler, response cache and
 * authenticator; and so are the system properties that install the same
 * kind of behaviour for the whole machine (REFUSED_PROPERTIES), however they
 * are written. Every other permission is granted, as without a security
 * manager, except replacing this one.
 */
@SuppressWarnings("removal")  // the one way JDK 17 offers to refuse an exit
final class ExitGuard extends SecurityManager {
    static final String STREAMS_REFUSED = "System.setOut, System.setErr and System.setIn are refused: Java's "
            + "standard streams are the host's, shared by every application, and their output goes to the host's files";

    private ExitGuard() {
    }

    static void install() {
        System.setProperties(new GuardedProperties(System.getProperties()));
        System.setSecurityManager(new ExitGuard());
    }

    /**
     * The system properties whose value installs behaviour for the whole
     * machine, code of one application that would run inside every other's
     * calls: names, and prefixes ending in a dot. The proxies (and the hosts
     * they skip) carry every application's requests, credentials included;
     * the XML factories and the SAX driver are classes instantiated inside
     * every application's parsers; the logging configuration names classes
     * that LogManager instantiates; the RMI server properties name codebases
     * and classes loaded for every remote call; the handler package lists
     * name the classes behind every URL's protocol and content.
     */
    static final String[] REFUSED_PROPERTIES = {
        "http.proxyHost", "http.proxyPort", "https.proxyHost", "https.proxyPort", "ftp.proxyHost",
        "ftp.proxyPort", "socksProxyHost", "socksProxyPort", "socksProxyVersion", "java.net.useSystemProxies",
        "http.nonProxyHosts", "ftp.nonProxyHosts", "socksNonProxyHosts",
        "javax.xml.", "org.xml.sax.driver",
        "java.util.logging.",
        "java.rmi.server.",
        "java.protocol.handler.pkgs", "java.content.handler.pkgs",
    };

    /** Whether writing the property is refused. */
    static boolean isRefusedProperty(Object key) {
        if (!(key instanceof String name)) {
            return false;
        }
        for (String refused : REFUSED_PROPERTIES) {
            if (refused.endsWith(".") ? name.startsWith(refused) : name.equals(refused)) {
                return true;
            }
        }
        return false;
    }

    static SecurityException propertyRefused(Object name) {
        String shown = String.valueOf(name);
        if (shown.length() > 100) {
            shown = shown.substring(0, 100) + "...";
        }
        return new SecurityException("Setting the system property " + shown + HOOKS_RULE);
    }

    static void checkProperty(Object name) {
        if (isRefusedProperty(name)) {
            throw propertyRefused(name);
        }
    }

    /**
     * The machine's system properties with the refused ones kept: a write
     * through System.getProperties() is refused as System.setProperty's is.
     * Views are read-only; a copy (clone) is an ordinary table of its own.
     */
    static final class GuardedProperties extends Properties {
        private static final long serialVersionUID = 1L;
        private final boolean guarding;

        GuardedProperties(Properties from) {
            super(from.size());
            from.forEach(super::put);
            guarding = true;
        }

        private void check(Object key) {
            if (guarding) {
                checkProperty(key);
            }
        }

        @Override
        public synchronized Object put(Object key, Object value) {
            check(key);
            return super.put(key, value);
        }

        @Override
        public synchronized Object remove(Object key) {
            check(key);
            return super.remove(key);
        }

        @Override
        public synchronized boolean remove(Object key, Object value) {
            check(key);
            return super.remove(key, value);
        }

        @Override
        public synchronized void putAll(Map<?, ?> entries) {
            entries.keySet().forEach(this::check);
            super.putAll(entries);
        }

        @Override
        public synchronized Object putIfAbsent(Object key, Object value) {
            check(key);
            return super.putIfAbsent(key, value);
        }

        @Override
        public synchronized boolean replace(Object key, Object oldValue, Object newValue) {
            check(key);
            return super.replace(key, oldValue, newValue);
        }

        @Override
        public synchronized Object replace(Object key, Object value) {
            check(key);
            return super.replace(key, value);
        }

        @Override
        public synchronized Object compute(Object key,
                BiFunction<? super Object, ? super Object, ?> remapping) {
            check(key);
            return super.compute(key, remapping);
        }

        @Override
        public synchronized Object computeIfAbsent(Object key, Function<? super Object, ?> mapping) {
            check(key);
            return super.computeIfAbsent(key, mapping);
        }

        @Override
        public synchronized Object computeIfPresent(Object key,
                BiFunction<? super Object, ? super Object, ?> remapping) {
            check(key);
            return super.computeIfPresent(key, remapping);
        }

        @Override
        public synchronized Object merge(Object key, Object value,
                BiFunction<? super Object, ? super Object, ?> remapping) {
            check(key);
            return super.merge(key, value, remapping);
        }

        @Override
        public synchronized void replaceAll(BiFunction<? super Object, ? super Object, ?> function) {
            keySet().forEach(this::check);
            super.replaceAll(function);
        }

        @Override
        public synchronized void clear() {
            keySet().forEach(this::check);
            super.clear();
        }

        @Override
        public Set<Object> keySet() {
            return Collections.unmodifiableSet(super.keySet());
        }

        @Override
        public Collection<Object> values() {
            return Collections.unmodifiableCollection(super.values());
        }

        @Override
        public Set<Map.Entry<Object, Object>> entrySet() {
            return Collections.unmodifiableSet(super.entrySet());
        }

        @Override
        public synchronized Object clone() {
            Properties copy = new Properties();
            forEach(copy::put);
            return copy;
        }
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
        } else if (permission instanceof PropertyPermission && permission.getActions().contains("write")) {
            if (name.equals("*")) {
                refuseReplacingProperties();
            } else {
                checkProperty(name);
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

    // System.getProperties and System.setProperties ask the same permission:
    // only replacing the whole table, refused names and all, is refused.
    private static void refuseReplacingProperties() {
        boolean replacing = StackWalker.getInstance()
                .walk(frames -> frames.anyMatch(frame -> frame.getClassName().equals("java.lang.System")
                        && frame.getMethodName().equals("setProperties")));
        if (replacing) {
            throw new SecurityException("System.setProperties" + HOOKS_RULE);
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
