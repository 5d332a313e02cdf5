package apps;

import com.ombrels.api.Application;
import com.ombrels.api.ApplicationFactory;
import com.ombrels.api.Label;
import com.ombrels.api.TextField;
import com.ombrels.api.Window;

import java.lang.reflect.Proxy;
import java.util.Set;
import java.util.concurrent.BlockingQueue;
import java.util.concurrent.CompletableFuture;
import java.util.concurrent.ConcurrentHashMap;
import java.util.concurrent.Executors;
import java.util.concurrent.LinkedBlockingQueue;
import java.util.concurrent.ScheduledExecutorService;
import java.util.concurrent.TimeUnit;
import java.util.function.BiConsumer;

/**
 * "JavaWorkers": the threads that ordinary application code makes, and who
 * they act for. Each session has a field "secret" that its user types in and
 * a label "result".
 *
 * "peek" with "clinit" or "lazy" hands a job to a worker thread that a
 * static initialiser, or the first listener that needs it, started during
 * some user's click; the job tries to read every session's secret and posts
 * "peek<kind>" and the outcomes (one word per session: "refused", or
 * "read:<value>") to the session that asked.
 *
 * "thread", "compute", "proxy" and "stage" make a thread with new Thread in
 * a listener: plainly, inside ConcurrentHashMap.computeIfAbsent, in a
 * listener called through java.lang.reflect.Proxy, and in a
 * CompletableFuture stage that runs at once. The thread tries a direct
 * setter on its session's label "direct" and then posts "<kind> direct
 * <outcome>" to "result".
 *
 * "late" has a static pool post to the session 800 ms on, when its user has
 * gone; standard output says whether postEvent returned or threw.
 */
public class Workers extends ApplicationFactory {
    static final Set<App> APPS = ConcurrentHashMap.newKeySet();
    static final ScheduledExecutorService POOL = Executors.newScheduledThreadPool(1);
    private static volatile BlockingQueue<Runnable> lazy;

    @Override
    public String getApplicationName() {
        return "JavaWorkers";
    }

    @Override
    public Application createApplication(int handle) {
        return new App(handle);
    }

    /** Its static initialiser starts the worker, in whichever call first needs it. */
    static final class Clinit {
        static final BlockingQueue<Runnable> WORK = start("workers-clinit");
    }

    static BlockingQueue<Runnable> start(String name) {
        BlockingQueue<Runnable> work = new LinkedBlockingQueue<>();
        Thread thread = new Thread(() -> {
            try {
                for (;;) {
                    work.take().run();
                }
            } catch (InterruptedException e) {
                // Ends with the machine.
            }
        }, name);
        thread.setDaemon(true);
        thread.start();
        return work;
    }

    static synchronized BlockingQueue<Runnable> lazyWorker() {
        if (lazy == null) {
            lazy = start("workers-lazy");
        }
        return lazy;
    }

    static class App extends Application {
        final Main main = new Main(this);

        App(int handle) {
            super(handle);
            addWindow(main);
        }

        @Override
        public void start() {
            APPS.add(this);
        }

        @Override
        public void stop() {
            APPS.remove(this);
        }
    }

    static class Main extends Window {
        private final App app;
        TextField secret;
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
            secret = new TextField(this, "", 0, 2, 1, 1);
            secret.setTag("secret");
            add(secret);
            Commands.buttons(this, 3, this::run, "peek", "thread", "compute", "late");
            // The same commands, through a listener that a Proxy implements.
            @SuppressWarnings("unchecked")
            BiConsumer<String, String> proxied = (BiConsumer<String, String>) Proxy.newProxyInstance(
                    Workers.class.getClassLoader(), new Class<?>[] {BiConsumer.class}, (proxy, method, arguments) -> {
                        if (method.getName().equals("accept")) {
                            run("proxy", (String) arguments[1]);
                        }
                        return null;
                    });
            Commands.buttons(this, 4, proxied, "proxy");
            Commands.buttons(this, 5, (tag, parameter) -> CompletableFuture.completedFuture(tag)
                    .thenRun(() -> run("stage", parameter)), "stage");
        }

        private void run(String tag, String parameter) {
            result.resetValue("");
            switch (tag) {
                case "peek" -> ("clinit".equals(parameter) ? Clinit.WORK : lazyWorker()).add(() -> peek(parameter));
                case "thread", "proxy", "stage" -> startThread(tag);
                case "compute" -> new ConcurrentHashMap<String, Thread>().computeIfAbsent("key", key -> {
                    startThread(tag);
                    return Thread.currentThread();
                });
                case "late" -> POOL.schedule(() -> {
                    String outcome;
                    try {
                        app.postEvent(() -> result.setValue("late"));
                        outcome = "returned";
                    } catch (RuntimeException e) {
                        outcome = "threw " + e;
                    }
                    System.out.println("late post " + outcome);
                    System.out.flush();
                }, 800, TimeUnit.MILLISECONDS);
                default -> result.setValue("unknown");
            }
        }

        /** On a worker: every session's secret, then the outcome posted to this session. */
        private void peek(String kind) {
            StringBuilder outcome = new StringBuilder("peek" + kind);
            for (App each : APPS) {
                try {
                    String value = each.main.secret.getValue();
                    outcome.append(" read:").append(value);
                } catch (IllegalStateException e) {
                    outcome.append(" refused");
                }
            }
            String seen = outcome.toString();
            app.postEvent(() -> result.setValue(seen));
        }

        private void startThread(String kind) {
            new Thread(() -> {
                String outcome;
                try {
                    direct.setValue("set");
                    outcome = "set";
                } catch (IllegalStateException e) {
                    outcome = "refused";
                }
                String seen = outcome;
                app.postEvent(() -> result.setValue(kind + " direct " + seen));
            }, "workers-" + kind).start();
        }
    }
}
