package apps;

/** A non-daemon thread, or a daemon timer never cancelled, that an application leaves running. */
public final class Lingering {
    private Lingering() {
    }

    public static void start() {
        Thread thread = new Thread(() -> {
            for (;;) {
                try {
                    Thread.sleep(60_000);
                } catch (InterruptedException e) {
                    // keeps running
                }
            }
        }, "lingering");
        thread.setDaemon(false);
        thread.start();
    }

    public static void startTimer() {
        new java.util.Timer("tick", true).schedule(new java.util.TimerTask() {
            @Override
            public void run() {
            }
        }, 0, 60_000);
    }
}
