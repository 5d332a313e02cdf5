package com.ombrels.api;

import java.io.IOException;
import java.io.PrintStream;
import java.util.HashMap;
import java.util.Map;

/** What the host calls once the virtual machine runs. */
public final class JavaGlobals {
    private static final long MIN_FREE_MEMORY = 1L << 20;
    private static final long DEFAULT_OUTPUT_FILE_LIMIT = 10L << 20;

    private JavaGlobals() {
    }

    /**
     * Receives the host's configuration: "name=value" lines with every backslash
     * doubled. Standard output and error go to stdout-file and stderr-file when
     * they are set (appending), each file rotated at output-file-limit
     * megabytes (RotatingFile); both go to one file when they name the same.
     */
    public static void initialize(String configuration) throws IOException {
        Map<String, String> values = parse(configuration);
        long limit = DEFAULT_OUTPUT_FILE_LIMIT;
        try {
            limit = Math.max(1, Long.parseLong(values.getOrDefault("output-file-limit", ""))) << 20;
        } catch (NumberFormatException e) {
            // The default.
        }
        String out = values.getOrDefault("stdout-file", "");
        PrintStream outStream = null;
        if (!out.isEmpty()) {
            outStream = openAppending(out, limit);
            System.setOut(outStream);
        }
        String err = values.getOrDefault("stderr-file", "");
        if (!err.isEmpty()) {
            System.setErr(err.equals(out) ? outStream : openAppending(err, limit));
        }
    }

    /** The virtual machine's name, version, vendor and compiler. */
    public static String getJVMInfo() {
        return System.getProperty("java.vm.name") + " " + System.getProperty("java.vm.version") + " ("
                + System.getProperty("java.vm.vendor") + ", " + System.getProperty("sun.management.compiler") + ")";
    }

    /** True while the heap can still grow by MIN_FREE_MEMORY bytes: enough to start an application. */
    public static boolean checkMemory() {
        Runtime runtime = Runtime.getRuntime();
        long used = runtime.totalMemory() - runtime.freeMemory();
        return runtime.maxMemory() - used >= MIN_FREE_MEMORY;
    }

    static Map<String, String> parse(String configuration) {
        Map<String, String> values = new HashMap<>();
        for (String line : configuration.split("\n")) {
            int equals = line.indexOf('=');
            if (equals > 0) {
                values.put(line.substring(0, equals), line.substring(equals + 1).replace("\\\\", "\\"));
            }
        }
        return values;
    }

    // Paths may be written with "\" or "/".
    private static PrintStream openAppending(String path, long limit) throws IOException {
        return new PrintStream(new RotatingFile(path.replace('\\', '/'), limit), true);
    }
}
