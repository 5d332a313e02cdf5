package apps;

import com.ombrels.api.Application;

/** Records the host's calls; the test chooses what each callback does. */
public class ProbeApplication extends Application {
    public static volatile ProbeApplication last;

    public static volatile boolean throwStart;
    public static volatile boolean throwStop;
    public static volatile boolean throwAction;
    public static volatile boolean handleAction;
    public static volatile boolean probeMonitor;
    /** Invalidations that ran without the application's monitor. */
    public static final java.util.concurrent.atomic.AtomicInteger unguarded =
            new java.util.concurrent.atomic.AtomicInteger();

    public ProbeApplication(int handle) {
        super(handle);
    }

    static void record(String call) {
        Calls.record(call);
    }

    public static String takeCalls() {
        return Calls.take();
    }

    /**
     * The machine's inflated monitors, as its native memory tracking counts
     * them (-XX:NativeMemoryTracking=summary); -1 without the tracking.
     */
    public static long liveMonitors() throws Exception {
        String summary = (String) java.lang.management.ManagementFactory.getPlatformMBeanServer().invoke(
                new javax.management.ObjectName("com.sun.management:type=DiagnosticCommand"), "vmNativeMemory",
                new Object[] {new String[] {"summary"}}, new String[] {String[].class.getName()});
        java.util.regex.Matcher found = java.util.regex.Pattern
                .compile("Object Monitors \\([^)]*\\)\\s*\\(malloc=\\d+KB #(\\d+)").matcher(summary);
        if (found.find()) {
            return Long.parseLong(found.group(1));
        }
        // The summary leaves out a category that holds nothing: no monitor is
        // inflated. Without the summary's own heading, tracking is off.
        return summary.contains("Native Memory Tracking") ? 0 : -1;
    }

    @Override
    public void start() {
        record("start");
        if (throwStart) {
            throw new IllegalStateException("start refused");
        }
    }

    @Override
    public void stop() {
        record("stop");
        if (throwStop) {
            throw new IllegalStateException("stop refused");
        }
    }

    @Override
    public boolean applicationAction(String source, String action, String parameter) {
        record("action|" + source + "|" + action + "|" + parameter);
        if (throwAction) {
            throw new IllegalStateException("action refused");
        }
        return handleAction;
    }

    @Override
    public void notifyClientPoll() {
        record("poll");
    }

    @Override
    public void onAuthentication(int result, String userName) {
        record("auth|" + result + "|" + userName);
    }

    /**
     * A thread that synchronises on the application: it must wait until the
     * host's destruction, which holds the monitor, has ended.
     */
    @Override
    public void invalidate() {
        if (!Thread.holdsLock(this)) {
            unguarded.incrementAndGet();
        }
        record("invalidate");
        super.invalidate();
        if (probeMonitor) {
            Thread waiter = new Thread(() -> {
                synchronized (this) {
                    record("monitor");
                }
            });
            waiter.setDaemon(true);
            waiter.start();
            try {
                Thread.sleep(200);
            } catch (InterruptedException e) {
                Thread.currentThread().interrupt();
            }
            record("invalidated");
        }
    }

    /** Posts a runnable that records its thread's name and throws when asked. */
    public void postRecorder(String name, boolean fail) {
        postEvent(() -> {
            record("run|" + name + "|" + Thread.currentThread().getName() + "|"
                    + (Thread.currentThread().getContextClassLoader() == ProbeApplication.class.getClassLoader()));
            if (fail) {
                throw new IllegalStateException("run refused");
            }
        });
    }

    /** postRecorder from a Java thread of the application. */
    public void postFromThread(String name) throws InterruptedException {
        Thread thread = new Thread(() -> postRecorder(name, false));
        thread.start();
        thread.join();
    }

    /** Every service of the host once, with texts naming the service. */
    public void callServices() {
        messageBox("title", "text");
        showErrorDialog("error");
        showWorkingDialog("working", "message", true);
        closeWorkingDialog();
        executeMenuItem("item");
        record("user|" + getAuthenticatedUserName());
        reportServerError("server error");
        saveUrlToFile("http://x", "file");
        record("variable|" + getVariableValue("AppName", "none") + "|" + getVariableValue("Absent", null));
        setPollTime(5);
        record("poll time|" + getPollTime());
        showDocument("http://doc", "_blank");
        record("protocol|" + getProtocolVersion());
        registerSeeplineChannel("c1", "c2", "c3", "c4", "c5", true);
        alertWithIcon("a1", "a2", "a3", "a4", "a5");
        alertWithAnimatedIcons("b1", "b2", 3, "b3", "b4", "b5");
        hideIcon("h1");
        alertWithPopup("p1", "p2", "p3", "p4", 4, "p5", "p6");
        alertWithBringToFront("f1", "f2");
        showIcon("i1", "i2", "i3", "i4");
        setSeeplineChannelToken("t1", "t2");
        startOmbrel(null, 6, "s2", null, "s4", "s5");
        showOpenDialog(null);
        sendFile(null, "send", 7, "name");
        printPdf("option");
        messageBox(null, null);
    }

    /** Calls a native on the application with the given handle; answers the exception's class name, or "". */
    public static String callWithHandle(ProbeApplication application, int handle) {
        try {
            application.BaseMessageBox(handle, "t", "x");
            return "";
        } catch (RuntimeException e) {
            return e.getClass().getName();
        }
    }

}
