       identification division.
       program-id. guisub.
      * Called by guicases with its window: its screen goes on that
      * window, which is also the default window it takes from the
      * register when it starts.
       data division.
       working-storage section.
       01 key-code pic 9(3).
       01 start-count pic 9(3).
       linkage section.
       01 caller-win usage handle.
       screen section.
       01 sub-scr.
           05 label 'Sub' line 1 col 1.
           05 push-button 'Back' exception-value 7 line 2 col 1
              size 4.
       procedure division using caller-win.
           move oa-init-count to start-count
           display 'sub ' start-count upon syserr
           display sub-scr upon caller-win.
           accept sub-scr.
           move oa-key-code-1 to key-code
           display 'sub accept ' oa-key-type ' ' key-code upon syserr
           goback.
