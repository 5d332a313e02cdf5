package apps;

import com.ombrels.api.Application;
import com.ombrels.api.ApplicationFactory;
import com.ombrels.api.Button;
import com.ombrels.api.Window;

import java.io.IOException;
import java.lang.management.LockInfo;
import java.lang.management.ManagementFactory;
import java.lang.management.ThreadInfo;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;

/**
 * "JavaHolding" (and "JavaHoldingToo", the same application under a second
 * name): its button holds something up until a file exists, at most a
 * minute, and makes "<file>.holding" once it does. The parameter says what:
 * "monitor:<file>" starts a thread that holds the Application's monitor (and
 * makes "<file>.contended" once another thread waits for it), "post:<file>"
 * posts a runnable that waits.
 */
public class Holding extends ApplicationFactory {
    @Override
    public String getApplicationName() {
        return "JavaHolding";
    }

    @Override
    public Application createApplication(int handle) {
        return new App(handle);
    }

    public static class Too extends Holding {
        @Override
        public String getApplicationName() {
            return "JavaHoldingToo";
        }
    }

    static void touch(Path gate, String suffix) {
        try {
            Files.createFile(Paths.get(gate + suffix));
        } catch (IOException e) {
            throw new IllegalStateException(e);
        }
    }

    /** Whether a thread waits to enter the object's monitor. */
    static boolean contended(Object monitor) {
        final int identity = System.identityHashCode(monitor);
        for (ThreadInfo thread : ManagementFactory.getThreadMXBean().dumpAllThreads(false, false)) {
            LockInfo lock = thread.getLockInfo();
            if (thread.getThreadState() == Thread.State.BLOCKED && lock != null
                    && lock.getIdentityHashCode() == identity) {
                return true;
            }
        }
        return false;
    }

    /** Holds until the gate exists; `monitor`, when given, is held by the caller. */
    static void holdUntil(Path gate, Object monitor) {
        touch(gate, ".holding");
        boolean told = monitor == null;
        final long until = System.nanoTime() + 60_000_000_000L;
        while (!Files.exists(gate) && System.nanoTime() < until) {
            if (!told && contended(monitor)) {
                touch(gate, ".contended");
                told = true;
            }
            try {
                Thread.sleep(2);
            } catch (InterruptedException e) {
                // holds on
            }
        }
    }

    static class App extends Application {
        App(int handle) {
            super(handle);
            addWindow(new Main(this));
        }

        void hold(String parameter) {
            if (parameter.startsWith("monitor:")) {
                Path gate = Paths.get(parameter.substring("monitor:".length()));
                Thread holder = new Thread(() -> {
                    synchronized (this) {
                        holdUntil(gate, this);
                    }
                }, "monitor-holder");
                holder.setDaemon(true);
                holder.start();
            } else if (parameter.startsWith("post:")) {
                Path gate = Paths.get(parameter.substring("post:".length()));
                postEvent(() -> holdUntil(gate, null));
            }
        }
    }

    static class Main extends Window {
        private final App app;

        Main(App application) {
            super(application, true, false);
            app = application;
        }

        @Override
        public void addComponents() {
            Button button = new Button(this, "Hold", 0, 0, 1, 1);
            button.setTag("button");
            button.addActionListener((action, parameter) -> app.hold(parameter));
            add(button);
        }
    }
}
