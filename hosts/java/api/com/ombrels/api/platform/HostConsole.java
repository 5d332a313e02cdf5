package com.ombrels.api.platform;

import java.io.InputStream;
import java.io.OutputStream;
import java.io.PrintStream;
import java.io.UnsupportedEncodingException;
import java.nio.charset.Charset;
import java.util.Collections;
import java.util.Map;
import java.util.WeakHashMap;

/**
 * What the host sets up once the virtual machine runs, and its stack-trace
 * printing. The server's console belongs to its operator: System.in reads
 * nothing, and closing System.out or System.err closes Java's stream only,
 * never the server's own descriptors. Applications do not call this class.
 */
final class HostConsole {
    // Where the host prints stack traces: Java's standard error as the
    // configuration set it, which applications cannot close or replace.
    private static volatile PrintStream traces = System.err;
    // Throwables whose stack trace was printed, so that a nested failure
    // prints each of its causes once.
    private static final Map<Throwable, Boolean> printed = Collections.synchronizedMap(new WeakHashMap<>());

    private HostConsole() {
    }

    /** Called by the host after JavaGlobals.initialize, which may have sent the streams to files. */
    static void install() throws UnsupportedEncodingException {
        System.setIn(InputStream.nullInputStream());
        PrintStream err = System.err;
        System.setOut(shielded(System.out, "sun.stdout.encoding"));
        System.setErr(shielded(err, "sun.stderr.encoding"));
        traces = shielded(err, "sun.stderr.encoding");
        ExitGuard.install();
    }

    /**
     * The stack trace of the throwable and of its causes, each one once: a
     * cause printed before is named only, and the frames a trace shares with
     * the one printed beside it are counted, not repeated. At most `budget`
     * characters and a line that says the rest was cut; empty for none.
     */
    static String stackTrace(Throwable thrown, int budget) {
        StringBuilder text = new StringBuilder();
        StackTraceElement[] beside = null;
        String prefix = "";
        for (Throwable t = thrown; t != null && budget > 0 && text.length() <= budget; t = t.getCause()) {
            text.append(prefix).append(t);
            prefix = "Caused by: ";
            if (printed.put(t, Boolean.TRUE) != null) {
                text.append(" (stack trace above)\n");
                break;
            }
            text.append('\n');
            StackTraceElement[] frames = t.getStackTrace();
            Throwable cause = t.getCause();
            if (beside == null && cause != null && printed.containsKey(cause)) {
                beside = cause.getStackTrace();
            }
            int own = frames.length - (beside == null ? 0 : inCommon(frames, beside));
            for (int i = 0; i < own && text.length() <= budget; i++) {
                text.append("\tat ").append(frames[i]).append('\n');
            }
            if (own < frames.length) {
                text.append("\t... ").append(frames.length - own).append(" more\n");
            }
            for (Throwable suppressed : t.getSuppressed()) {
                text.append("\tSuppressed: ").append(suppressed).append('\n');
            }
            beside = frames;
        }
        if (text.length() > budget) {
            text.setLength(budget);
            text.append("\n\t... stack traces cut: one call of the host writes at most 1 MB of them\n");
        }
        return text.toString();
    }

    /**
     * The machine's own message for the first of the blank-separated -XX:
     * option names that it has no flag of; null when it knows them all.
     */
    static String unknownVmOption(String names) {
        com.sun.management.HotSpotDiagnosticMXBean flags = java.lang.management.ManagementFactory
                .getPlatformMXBean(com.sun.management.HotSpotDiagnosticMXBean.class);
        for (String name : names.trim().split(" +")) {
            try {
                flags.getVMOption(name);
            } catch (IllegalArgumentException e) {
                return e.getMessage();
            }
        }
        return null;
    }

    /** Where the host writes what stackTrace answered. */
    static void print(String text) {
        traces.print(text);
    }

    // The frames at the bottom of `frames` that `other` ends with too.
    private static int inCommon(StackTraceElement[] frames, StackTraceElement[] other) {
        int count = 0;
        for (int i = frames.length - 1, j = other.length - 1; i >= 0 && j >= 0 && frames[i].equals(other[j]);
                i--, j--) {
            count++;
        }
        return count;
    }

    // A stream over `target` whose close() only flushes.
    private static PrintStream shielded(PrintStream target, String encodingProperty)
            throws UnsupportedEncodingException {
        OutputStream shield = new OutputStream() {
            @Override
            public void write(int b) {
                target.write(b);
            }

            @Override
            public void write(byte[] bytes, int offset, int length) {
                target.write(bytes, offset, length);
            }

            @Override
            public void flush() {
                target.flush();
            }

            @Override
            public void close() {
                target.flush();
            }
        };
        String encoding = System.getProperty(encodingProperty, Charset.defaultCharset().name());
        return new PrintStream(shield, true, encoding);
    }
}
