package com.ombrels.api;

/** The client's "TextField". */
public class TextField extends Component {
    public TextField(Window window, String text, int x, int y, int width, int height) {
        super(window, "TextField", x, y, width, height, text);
    }
}
