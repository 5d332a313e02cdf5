package com.ombrels.api.platform;

/**
 * Which session a thread acts for is the host's alone to decide, on its side
 * of JNI: the host's calls into a session (its listeners, start(), stop(),
 * addComponents()) and the runnables posted to it act for that session, and
 * every other thread acts for none. This class only carries the hook of an
 * embedder that drives the host without a server (its tests); in a server
 * it answers IllegalStateException.
 */
final class Acting {
    private Acting() {
    }

    /** Tests only: the calling thread runs the calls of the application handle's session; 0 for none. */
    private static native void NativeEmbedderActsFor(int application);
}
