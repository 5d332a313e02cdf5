package apps;

import com.ombrels.api.Application;
import com.ombrels.api.ApplicationFactory;
import com.ombrels.api.Button;
import com.ombrels.api.Label;
import com.ombrels.api.Window;

import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;

/**
 * "JavaStopDelay": an application that holds up the server's stop. Its
 * button's parameter says how: "sleep" makes stop() sleep 60 s, "never" makes
 * it never return, "hook" adds a shutdown hook that sleeps 30 s, and
 * "callback:<file>" starts a thread that adds a window whose addComponents,
 * called from native code, says "late window waits" on standard output and
 * returns only once the file exists (at most a minute), "threads" starts a non-daemon thread "kept-thread" that starts
 * 5,000 daemon threads, says so on standard output, and waits for ever as
 * they do.
 */
public class StopDelay extends ApplicationFactory {
    @Override
    public String getApplicationName() {
        return "JavaStopDelay";
    }

    @Override
    public Application createApplication(int handle) {
        return new App(handle);
    }

    static void sleep(long milliseconds) {
        final long until = System.nanoTime() + milliseconds * 1_000_000;
        for (long left = milliseconds; left > 0; left = (until - System.nanoTime()) / 1_000_000) {
            try {
                Thread.sleep(left);
            } catch (InterruptedException e) {
                // sleeps on
            }
        }
    }

    static void waitForEver() {
        for (;;) {
            sleep(60_000);
        }
    }

    static class App extends Application {
        private volatile String mode = "";

        App(int handle) {
            super(handle);
            addWindow(new Main(this));
        }

        void arm(String parameter) {
            mode = parameter;
            if ("hook".equals(parameter)) {
                Runtime.getRuntime().addShutdownHook(new Thread(() -> sleep(30_000), "sleeping-hook"));
            } else if ("threads".equals(parameter)) {
                Thread kept = new Thread(() -> {
                    for (int i = 0; i < 5_000; i++) {
                        Thread waiting = new Thread(null, StopDelay::waitForEver, "waiting-" + i, 64 * 1024);
                        waiting.setDaemon(true);
                        waiting.start();
                    }
                    System.out.println("5000 threads started");
                    System.out.flush();
                    waitForEver();
                }, "kept-thread");
                kept.setDaemon(false);  // whatever thread runs the listener
                kept.start();
            } else if (parameter.startsWith("callback:")) {
                Path gate = Paths.get(parameter.substring("callback:".length()));
                new Thread(() -> addWindow(new Late(this, gate)), "late-window").start();
            }
        }

        @Override
        public void stop() {
            if ("sleep".equals(mode)) {
                sleep(60_000);
            } else if ("never".equals(mode)) {
                for (;;) {
                    sleep(60_000);
                }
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
            Label armed = new Label(this, "", 0, 0, 1, 1);
            armed.setTag("armed");
            add(armed);
            Button button = new Button(this, "Arm", 0, 1, 1, 1);
            button.setTag("button");
            button.addActionListener((action, parameter) -> {
                app.arm(parameter);
                armed.setValue(parameter);
            });
            add(button);
        }
    }

    /** Its components are added, in a call from native code, once its gate file exists. */
    static class Late extends Window {
        private final Path gate;

        Late(App application, Path gate) {
            super(application, true, false);
            this.gate = gate;
        }

        @Override
        public void addComponents() {
            System.out.println("late window waits");
            System.out.flush();
            final long until = System.nanoTime() + 60_000_000_000L;
            while (!Files.exists(gate) && System.nanoTime() < until) {
                sleep(5);
            }
            add(new Label(this, "late", 0, 0, 1, 1));
        }
    }
}
