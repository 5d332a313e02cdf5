package apps;

import com.ombrels.api.Application;
import com.ombrels.api.ApplicationFactory;
import com.ombrels.api.Label;
import com.ombrels.api.Window;

import java.util.Set;
import java.util.Timer;
import java.util.TimerTask;
import java.util.concurrent.ConcurrentHashMap;
import java.util.concurrent.Executors;
import java.util.concurrent.ScheduledExecutorService;
import java.util.concurrent.TimeUnit;

/**
 * "JavaClock": the README's clock, made once in the factory for every
 * session, twice: a java.util.Timer and a ScheduledExecutorService, each
 * ticking every 250 ms and posting its count to every session it holds (the
 * labels "timer" and "executor"), with no try around the posts. Each
 * session's text takes the clock a few milliseconds to make (in the user's
 * own format, say): a session may end between the clock's look at the set
 * and its post.
 */
public class Clock extends ApplicationFactory {
    static final Set<App> SESSIONS = ConcurrentHashMap.newKeySet();
    private final Timer timer = new Timer("clock-timer", true);
    private final ScheduledExecutorService executor = Executors.newSingleThreadScheduledExecutor();
    private int timerTicks;
    private int executorTicks;

    public Clock() {
        timer.scheduleAtFixedRate(new TimerTask() {
            @Override
            public void run() {
                String tick = String.valueOf(++timerTicks);
                for (App app : SESSIONS) {
                    String text = format(tick);
                    app.postEvent(() -> app.main.timer.setValue(text));
                }
            }
        }, 0, 250);
        executor.scheduleAtFixedRate(() -> {
            String tick = String.valueOf(++executorTicks);
            for (App app : SESSIONS) {
                String text = format(tick);
                app.postEvent(() -> app.main.executor.setValue(text));
            }
        }, 0, 250, TimeUnit.MILLISECONDS);
    }

    /** A session's text of the tick; a few milliseconds' work. */
    static String format(String tick) {
        try {
            Thread.sleep(2);
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
        }
        return tick;
    }

    @Override
    public String getApplicationName() {
        return "JavaClock";
    }

    @Override
    public Application createApplication(int handle) {
        return new App(handle);
    }

    static class App extends Application {
        final Main main = new Main(this);

        App(int handle) {
            super(handle);
            addWindow(main);
        }

        @Override
        public void start() {
            SESSIONS.add(this);
        }

        @Override
        public void stop() {
            SESSIONS.remove(this);
        }
    }

    static class Main extends Window {
        Label timer;
        Label executor;

        Main(Application app) {
            super(app, true, false);
        }

        @Override
        public void addComponents() {
            timer = Commands.label(this, "timer", 0);
            executor = Commands.label(this, "executor", 1);
        }
    }
}
