       identification division.
       program-id. guisub.
      * Called by guicases: its screen goes on its default window, which
      * it takes from the register when it starts. It takes no
      * parameters: the handles the preprocessor declares for a screen
      * would land in a linkage section.
       data division.
       working-storage section.
       01 key-code pic 9(3).
       01 start-count pic 9(3).
       screen section.
       01 sub-scr.
           05 label 'Sub' line 1 col 1.
           05 push-button 'Back' exception-value 7 line 2 col 1
              size 4.
       procedure division.
           move oa-init-count to start-count
           display 'sub ' start-count upon syserr
           display sub-scr.
           accept sub-scr.
           move oa-key-code-1 to key-code
           display 'sub accept ' oa-key-type ' ' key-code upon syserr
           goback.
