package com.ombrels.api.platform;

import java.util.concurrent.ForkJoinPool;
import java.util.concurrent.ForkJoinWorkerThread;

/**
 * Which session a thread acts for is the host's alone to decide, on its side
 * of JNI: the host's calls into a session (its listeners, start(), stop(),
 * addComponents()) and the runnables posted to it act for that session, and
 * every other thread acts for none. This class carries the hook of an
 * embedder that drives the host without a server (its tests; in a server it
 * answers IllegalStateException), and tells the host where a refused call
 * came from.
 */
final class Acting {
    private Acting() {
    }

    /** Tests only: the calling thread runs the calls of the application handle's session; 0 for none. */
    private static native void NativeEmbedderActsFor(int application);

    /**
     * Where the refused call was made, for its log line: the first frame
     * outside the API's classes ("?" for none), after "P" when the thread is
     * a worker of the common pool (a parallel stream's, an async stage's),
     * else after "-".
     */
    static String refusedAt() {
        String site = StackWalker.getInstance()
                .walk(frames -> frames.filter(frame -> !frame.getClassName().startsWith("com.ombrels.api."))
                        .findFirst()
                        .map(frame -> frame.getClassName() + "." + frame.getMethodName() + ":"
                                + frame.getLineNumber()))
                .orElse("?");
        boolean common = Thread.currentThread() instanceof ForkJoinWorkerThread worker
                && worker.getPool() == ForkJoinPool.commonPool();
        return (common ? "P" : "-") + site;
    }
}
