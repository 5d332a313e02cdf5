package com.ombrels.api.platform;

import java.util.concurrent.ForkJoinWorkerThread;

/**
 * Which session a thread of Java's own acts for: the session of the host's
 * call (a listener, start(), stop(), addComponents(), a posted runnable) in
 * which it was made, or none. The host decides the rest (see the host's rule
 * of who a thread acts for): a thread acts for its session only while that
 * session lives, so a thread left over from an ended session acts for none,
 * and sessions are named by a serial never given to another, so it never acts
 * for a later one.
 *
 * A thread that serves everyone acts for no session, whoever's call made it:
 * threads made by the JDK's executors, pools, schedulers and timers (an
 * application's static pool, the delay thread behind CompletableFuture's
 * timeouts, the common pool) and by the JDK's own services (Cleaner,
 * HttpClient). Such a thread made in one user's call serves the next user
 * as well: acting for the first would carry that user's rights to the work
 * of others, and lose them when that user leaves. Its work posts to the
 * session it serves, and the runnable acts for that session.
 */
final class Acting {
    // Marks a thread of the host's: its children ask the host what it runs.
    private static final long HOST = -1;

    // Packages whose code, when it makes a thread, makes it for every caller.
    private static final String[] SHARED_MAKERS = {
        "java.util.concurrent.", "java.util.Timer", "java.lang.ref.", "jdk.", "sun.", "com.sun.",
    };

    private static final InheritableThreadLocal<Long> acting = new InheritableThreadLocal<>() {
        @Override
        protected Long childValue(Long parent) {
            if (parent == null || madeBySharedCode()) {
                return null;
            }
            if (parent != HOST) {
                return parent;
            }
            try {
                long serial = NativeHostActing();
                return serial != 0 ? serial : null;
            } catch (LinkageError e) {
                // Natives not registered yet: nothing runs for a session.
                return null;
            }
        }
    };

    private Acting() {
    }

    /** Called by the host as it attaches a thread of its own. */
    private static void markHost() {
        acting.set(HOST);
    }

    /**
     * Asked by the host for a thread of Java's own: the serial of the session
     * that it was made for, 0 for none. A fork-join worker runs every
     * submitter's tasks: it acts for none.
     */
    private static long actingFor() {
        if (Thread.currentThread() instanceof ForkJoinWorkerThread) {
            return 0;
        }
        Long serial = acting.get();
        return serial == null || serial == HOST ? 0 : serial;
    }

    /** Whether the thread being made is made by the JDK's shared code. */
    private static boolean madeBySharedCode() {
        return StackWalker.getInstance().walk(frames -> frames.anyMatch(frame -> {
            String name = frame.getClassName();
            for (String maker : SHARED_MAKERS) {
                if (name.startsWith(maker)) {
                    return true;
                }
            }
            return false;
        }));
    }

    /** The serial of the session whose call the calling thread of the host's runs, 0 for none. */
    private static native long NativeHostActing();

    /**
     * The serial of the live session of the application handle, 0 for none:
     * how an embedder that drives the host without a server (its tests)
     * makes its own thread one of a session's, setting `acting` by JNI.
     */
    private static native long NativeSerialOf(int application);
}
