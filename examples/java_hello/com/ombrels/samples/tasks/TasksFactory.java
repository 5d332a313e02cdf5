package com.ombrels.samples.tasks;

import com.ombrels.api.Application;
import com.ombrels.api.ApplicationFactory;

/** The application "JavaTasks", the Java guide's own: one per client session. */
public class TasksFactory extends ApplicationFactory {
    @Override
    public String getApplicationName() {
        return "JavaTasks";
    }

    @Override
    public Application createApplication(int handle) {
        return new TasksApplication(handle);
    }
}
