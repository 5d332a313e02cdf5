package apps;

import com.ombrels.api.Application;
import com.ombrels.api.ApplicationFactory;
import com.ombrels.api.Label;
import com.ombrels.api.Window;

import java.util.concurrent.CompletableFuture;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.TimeUnit;

/**
 * "JavaPools": what an honest application does with the JDK's shared
 * threads. A static pool serves every user: the first click makes its
 * threads. "ask" runs work there, which tries a direct setter on the asking
 * session's label "direct" and posts its result to the label "result";
 * "timeout" waits on CompletableFuture timeouts (orTimeout and
 * completeOnTimeout, whose callbacks run on the JDK's one delay thread) and
 * posts what they gave.
 */
public class Pools extends ApplicationFactory {
    static final ExecutorService POOL = Executors.newFixedThreadPool(2);

    @Override
    public String getApplicationName() {
        return "JavaPools";
    }

    @Override
    public Application createApplication(int handle) {
        return new App(handle);
    }

    /** "JavaPoolsOther": another application of the same code. */
    public static class Other extends Pools {
        @Override
        public String getApplicationName() {
            return "JavaPoolsOther";
        }
    }

    static class App extends Application {
        final Main main = new Main(this);

        App(int handle) {
            super(handle);
            addWindow(main);
        }

        @Override
        public void stop() {
            System.out.println("pools stopped");
            System.out.flush();
        }
    }

    static class Main extends Window {
        private final App app;
        private Label result;
        private Label direct;

        Main(App app) {
            super(app, true, false);
            this.app = app;
        }

        @Override
        public void addComponents() {
            result = Commands.label(this, "result", 0);
            direct = Commands.label(this, "direct", 1);
            Commands.buttons(this, 2, this::run, "ask", "timeout");
        }

        private void run(String tag, String parameter) {
            result.resetValue("");
            switch (tag) {
                case "ask" -> POOL.submit(() -> {
                    String outcome;
                    try {
                        direct.setValue("set");
                        outcome = "set";
                    } catch (IllegalStateException e) {
                        outcome = "refused: " + e.getMessage();
                    }
                    String seen = outcome;
                    app.postEvent(() -> result.setValue("pooled " + parameter + " direct " + seen));
                });
                case "timeout" -> {
                    CompletableFuture<String> never = new CompletableFuture<>();
                    CompletableFuture<String> late = new CompletableFuture<>();
                    never.orTimeout(20, TimeUnit.MILLISECONDS)
                            .exceptionally(e -> e.getClass().getSimpleName())
                            .thenCombine(late.completeOnTimeout("late", 20, TimeUnit.MILLISECONDS),
                                    (a, b) -> a + " " + b)
                            .thenAccept(both -> app.postEvent(() -> result.setValue("timed " + both)));
                }
                default -> result.setValue("unknown");
            }
        }
    }
}
