package com.ombrels.samples.hello;

import com.ombrels.api.Application;

/** Shows the greeting window as the application's main window. */
public class HelloApplication extends Application {
    public HelloApplication(int handle) {
        super(handle);
        addWindow(new JavaHelloWindow(this));
    }
}
