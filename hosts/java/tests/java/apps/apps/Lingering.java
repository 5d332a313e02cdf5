package apps;

/** A non-daemon thread that an application leaves running. */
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
}
