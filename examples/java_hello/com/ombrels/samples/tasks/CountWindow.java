package com.ombrels.samples.tasks;

import com.ombrels.api.Application;
import com.ombrels.api.Button;
import com.ombrels.api.Label;
import com.ombrels.api.Window;

/** The second window: modal, so the main window takes no input while it shows. */
public class CountWindow extends Window {
    private final int count;

    public CountWindow(Application application, int count) {
        super(application, false, false);
        this.count = count;
        setTitle("Count");
        locate(-1, -1, 220, 70);
    }

    @Override
    public String invokeGenerateTypeString() {
        return "JavaTasksCount";
    }

    @Override
    public void addComponents() {
        setModal(true);
        Label label = new Label(this, "", 10, 10, 200, 20);
        label.setTag("count");
        add(label);
        // A text that differs between windows of one type goes in as a value.
        label.setValue(count + (count == 1 ? " task" : " tasks"));
        Button ok = new Button(this, "OK", 10, 40, 90, 24);
        ok.setTag("ok");
        ok.addActionListener((action, argument) -> close());
        add(ok);
    }
}
