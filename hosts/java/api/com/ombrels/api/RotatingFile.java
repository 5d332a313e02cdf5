package com.ombrels.api;

import java.io.FileOutputStream;
import java.io.IOException;
import java.io.OutputStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.nio.file.StandardCopyOption;

/**
 * A file of the host's output that stays within its limit: the write that
 * would pass it first moves the file to "<name>.1" (replacing the one there)
 * and starts the file again with a line that says so. A stream thus keeps
 * at most twice its limit on disk, the newest output last.
 */
final class RotatingFile extends OutputStream {
    private final Path path;
    private final Path previous;
    private final long limit;
    private FileOutputStream out;
    private long size;

    /** Appends to the file at `name`; `limit` is its size in bytes. */
    RotatingFile(String name, long limit) throws IOException {
        path = Paths.get(name);
        previous = Paths.get(name + ".1");
        this.limit = limit;
        out = new FileOutputStream(path.toFile(), true);
        size = out.getChannel().size();
    }

    @Override
    public synchronized void write(int b) throws IOException {
        write(new byte[] {(byte) b}, 0, 1);
    }

    @Override
    public synchronized void write(byte[] bytes, int offset, int length) throws IOException {
        while (length > 0) {
            if (size >= limit || (size > 0 && size + length > limit)) {
                rotate();
            }
            int part = (int) Math.min(length, limit - size);
            out.write(bytes, offset, part);
            size += part;
            offset += part;
            length -= part;
        }
    }

    @Override
    public synchronized void flush() throws IOException {
        out.flush();
    }

    @Override
    public synchronized void close() throws IOException {
        out.close();
    }

    private void rotate() throws IOException {
        out.close();
        String line;
        try {
            Files.move(path, previous, StandardCopyOption.REPLACE_EXISTING);
            line = "(This file reached its limit of " + limit + " bytes: the output before this line is in "
                    + previous.getFileName() + ".)\n";
        } catch (IOException e) {
            line = "(This file reached its limit of " + limit + " bytes and was cut: " + e + ")\n";
        }
        out = new FileOutputStream(path.toFile(), false);
        byte[] text = line.getBytes(StandardCharsets.UTF_8);
        out.write(text);
        size = text.length;
    }
}
