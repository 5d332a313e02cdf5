package com.ombrels.samples.tasks;

import com.ombrels.api.Application;
import com.ombrels.api.Button;
import com.ombrels.api.Component;
import com.ombrels.api.Label;
import com.ombrels.api.TextField;
import com.ombrels.api.Window;

import java.util.ArrayList;
import java.util.List;

/**
 * A menu bar, a greeting, a clock, a form of two fields whose button adds a
 * task to a list; the menu clears the list, opens a modal window that counts
 * the tasks, or says what the application is.
 */
public class TasksWindow extends Window {
    private final String greeting;
    private final List<String> tasks = new ArrayList<>();
    private Label clock;
    private Component list;

    public TasksWindow(Application application, String greeting) {
        super(application, true, false);
        this.greeting = greeting;
        setTitle("Java Tasks");
        locate(-1, -1, 360, 250);
    }

    @Override
    public String invokeGenerateTypeString() {
        return "JavaTasksWindow";
    }

    @Override
    public void addComponents() {
        Component menu = new Component(this, "MB", 0, 0, 360, 24, "");
        menu.setTag("menu");
        menu.setItems(new String[] {"Tasks/Clear", "Tasks/Count", "Help/About"});
        // A menu item chosen comes as its number among the items.
        menu.addActionListener((action, item) -> onMenu(item));
        add(menu);
        add(tagged(new Label(this, greeting, 10, 30, 240, 20), "greeting"));
        clock = tagged(new Label(this, "", 260, 30, 90, 20), "clock");
        add(clock);
        TextField title = tagged(new TextField(this, "", 80, 60, 170, 24), "title");
        TextField due = tagged(new TextField(this, "", 80, 90, 170, 24), "due");
        add(tagged(new Label(this, "Task", 10, 60, 60, 24), "titleLabel"));
        add(title);
        add(tagged(new Label(this, "Due", 10, 90, 60, 24), "dueLabel"));
        add(due);
        Button addButton = tagged(new Button(this, "Add", 260, 60, 90, 24), "add");
        // The client sends what was typed before the click.
        addButton.addActionListener((action, argument) -> {
            if (title.getValue().isEmpty()) {
                return;
            }
            tasks.add(due.getValue().isEmpty() ? title.getValue() : title.getValue() + " (" + due.getValue() + ")");
            showTasks();
            title.setValue("");
            due.setValue("");
            flush();
        });
        add(addButton);
        list = tagged(new Component(this, "List", 10, 120, 340, 120, ""), "tasks");
        add(list);
    }

    /** Posted by the clock: runs in the session, as a listener does. */
    void showTime(String time) {
        clock.setValue(time);
    }

    private void onMenu(String item) {
        if ("0".equals(item)) {
            tasks.clear();
            showTasks();
        } else if ("1".equals(item)) {
            getApplication().addWindow(new CountWindow(getApplication(), tasks.size()));
        } else if ("2".equals(item)) {
            getApplication().messageBox("About", "JavaTasks, the Java guide's application");
        }
        flush();
    }

    private void showTasks() {
        list.setItems(tasks.toArray(new String[0]));
    }

    private static <T extends Component> T tagged(T component, String tag) {
        component.setTag(tag);
        return component;
    }
}
