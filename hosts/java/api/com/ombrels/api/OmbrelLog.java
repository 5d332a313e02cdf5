package com.ombrels.api;

import com.ombrels.api.platform.OmbrelLogBase;

/**
 * The server's system log. A null or empty category is written as "<none>".
 * Of identical ERROR lines (same category and message) the first ten are
 * written, then one a minute with the count of those held back.
 */
public final class OmbrelLog extends OmbrelLogBase {
    public static final int DEBUG = 0;
    public static final int ERROR = 1;
    public static final int INFO = 2;
    public static final int WARNING = 3;

    private OmbrelLog() {
    }

    public static void log(int level, String category, String message) {
        NativeWriteToLog(level, category, message);
    }

    public static void debug(String category, String message) {
        log(DEBUG, category, message);
    }

    public static void error(String category, String message) {
        log(ERROR, category, message);
    }

    public static void info(String category, String message) {
        log(INFO, category, message);
    }

    public static void warning(String category, String message) {
        log(WARNING, category, message);
    }
}
