package com.ombrels.samples.tasks;

import com.ombrels.api.AppSettings;
import com.ombrels.api.Application;

import java.time.LocalTime;
import java.time.format.DateTimeFormatter;
import java.util.concurrent.Executors;
import java.util.concurrent.ScheduledExecutorService;
import java.util.concurrent.ScheduledFuture;
import java.util.concurrent.TimeUnit;

/**
 * One session of JavaTasks: its main window, and a clock that ticks while the
 * session runs. The clock's thread serves every session and acts for none:
 * it posts each tick to its session, whose runnable then sets the label.
 */
public class TasksApplication extends Application {
    // One daemon thread for every session's clock, made once.
    private static final ScheduledExecutorService CLOCK = Executors.newSingleThreadScheduledExecutor(work -> {
        Thread thread = new Thread(work, "tasks-clock");
        thread.setDaemon(true);
        return thread;
    });
    private static final DateTimeFormatter TIME = DateTimeFormatter.ofPattern("HH:mm:ss");

    private final TasksWindow main;
    private ScheduledFuture<?> ticks;

    public TasksApplication(int handle) {
        super(handle);
        // Apps\JavaTasks\Greeting, else Apps\<default>\Greeting, with %NAME% replaced.
        main = new TasksWindow(this, AppSettings.get("JavaTasks", "Greeting", true, "Your tasks"));
        addWindow(main);
    }

    @Override
    public void start() {
        ticks = CLOCK.scheduleAtFixedRate(() -> {
            // An exception here would end the clock: posting is all it does.
            try {
                postEvent(() -> main.showTime(LocalTime.now().format(TIME)));
            } catch (RuntimeException e) {
                System.err.println("JavaTasks: a tick was not posted: " + e);
            }
        }, 1, 1, TimeUnit.SECONDS);
    }

    @Override
    public void stop() {
        if (ticks != null) {
            ticks.cancel(false);
        }
    }
}
