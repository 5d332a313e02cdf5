package com.ombrels.samples.hello;

import com.ombrels.api.Application;
import com.ombrels.api.Button;
import com.ombrels.api.Label;
import com.ombrels.api.TextField;
import com.ombrels.api.Window;

/**
 * A label, a text field and a button; a click on the button greets the name
 * typed in the field. The client reports what was typed before the click,
 * so the field's value is the name when the button's listener runs.
 *
 * <p>As in every UI toolkit, only the listeners (the host's calls into the
 * session) and the runnables posted to the session touch its components;
 * work done on any other thread posts its result, as from a static pool:
 * {@code POOL.submit(() -> { String found = lookUp(name); getApplication().postEvent(() -> message.setValue(found)); })}.
 */
public class JavaHelloWindow extends Window {
    public JavaHelloWindow(Application application) {
        super(application, true, false);
        setTitle("Java Hello");
        locate(-1, -1, 320, 80);
    }

    @Override
    public String invokeGenerateTypeString() {
        return "JavaHelloWindow";
    }

    @Override
    public void addComponents() {
        Label message = new Label(this, "Type your name and press the button.", 10, 10, 300, 20);
        message.setTag("message");
        add(message);
        TextField field = new TextField(this, "", 10, 40, 200, 24);
        field.setTag("name");
        add(field);
        Button greet = new Button(this, "Greet", 220, 40, 90, 24);
        greet.setTag("greet");
        greet.addActionListener((action, argument) -> {
            String name = field.getValue();
            message.setValue("Hello, " + (name.isEmpty() ? "world" : name) + "!");
            flush();
        });
        add(greet);
    }
}
