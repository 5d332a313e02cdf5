       identification division.
       program-id. guiwinsub.
      * Called with a window: one screen upon it, the next upon the
      * default window, which is the caller's first one.
       data division.
       working-storage section.
       linkage section.
       01 given-win usage handle.
       screen section.
       01 side-scr.
           05 label 'On side' line 1 col 1.
           05 push-button 'Done' exception-value 13 line 2 col 1
              size 6.
       01 home-scr.
           05 label 'At home' line 1 col 1.
           05 push-button 'Home' exception-value 13 line 2 col 1
              size 6.
       procedure division using given-win.
           display side-scr upon given-win.
           accept side-scr.
           display home-scr.
           accept home-scr.
           goback.
