package com.ombrels.samples.hello;

import com.ombrels.api.Application;
import com.ombrels.api.ApplicationFactory;

/** The application "JavaHello": one per client session. */
public class HelloFactory extends ApplicationFactory {
    @Override
    public String getApplicationName() {
        return "JavaHello";
    }

    @Override
    public Application createApplication(int handle) {
        return new HelloApplication(handle);
    }
}
