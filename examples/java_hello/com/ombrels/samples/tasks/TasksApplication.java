package com.ombrels.samples.tasks;

import com.ombrels.api.AppSettings;
import com.ombrels.api.Application;

import java.time.LocalTime;
import java.time.format.DateTimeFormatter;
import java.util.Timer;
import java.util.TimerTask;

/**
 * One session of JavaTasks: its main window, and a clock that ticks while the
 * session runs. The clock's thread acts for no session: it posts each tick to
 * its session, whose runnable then sets the label.
 */
public class TasksApplication extends Application {
    private static final DateTimeFormatter TIME = DateTimeFormatter.ofPattern("HH:mm:ss");

    private final TasksWindow main;
    private Timer clock;

    public TasksApplication(int handle) {
        super(handle);
        // Apps\JavaTasks\Greeting, else Apps\<default>\Greeting, with %NAME% replaced.
        main = new TasksWindow(this, AppSettings.get("JavaTasks", "Greeting", true, "Your tasks"));
        addWindow(main);
    }

    @Override
    public void start() {
        clock = new Timer("tasks-clock", true);
        clock.scheduleAtFixedRate(new TimerTask() {
            @Override
            public void run() {
                // What a timer's task throws ends the timer: posting is all it does.
                try {
                    postEvent(() -> main.showTime(LocalTime.now().format(TIME)));
                } catch (RuntimeException e) {
                    System.err.println("JavaTasks: a tick was not posted: " + e);
                }
            }
        }, 1000, 1000);
    }

    /** The clock ends with the session: a timer never cancelled is named at the server's stop. */
    @Override
    public void stop() {
        if (clock != null) {
            clock.cancel();
        }
    }
}
