package com.ombrels.api;

/** The dialog a client shows while an application starts. */
public class WorkingDialog {
    private final String title;
    private final String message;

    public WorkingDialog(String title, String message) {
        this.title = title;
        this.message = message;
    }

    public String getTitle() {
        return title;
    }

    public String getMessage() {
        return message;
    }
}
