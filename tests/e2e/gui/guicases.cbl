       identification division.
       program-id. guicases.
      * Cases for a test that plays the process host: placements and
      * texts of one screen, an accept, values read into items of two
      * sizes, a property change, and a called program whose screen
      * goes on this program's window. Results go to standard error.
       data division.
       working-storage section.
       01 main-win usage handle.
       01 long-99 pic x(99) value 'ninety-nine'.
       01 long-100 pic x(100) value 'hundred'.
       01 short-val pic x(6) value 'abc'.
       01 typed pic x(10).
       01 typed-2 pic x(2).
       01 key-code pic 9(3).
       01 key-code-2 pic 9(3).
       screen section.
       01 case-scr.
           05 label 'Label' line 3 col 10 lines 1.
           05 push-button 'Go' exception-value 261 line 1 col 1
              size 4.
           05 f-99 entry-field line 5 col 2.5 size 12.7
              value long-99.
           05 f-100 entry-field line 7 col 2 size 10
              value long-100.
           05 f-abc entry-field line 9 col 2 size 6
              value short-val.
       procedure division.
           display window handle in main-win title is 'Cases'
               size 80 lines 24.
           display case-scr upon main-win.
           accept case-scr.
           move oa-key-code-1 to key-code
           move oa-key-code-2 to key-code-2
           display 'accept ' oa-key-type ' ' key-code ' ' key-code-2
               upon syserr
           inquire f-abc value in typed.
           inquire f-abc value in typed-2.
           display 'values [' typed '] [' typed-2 ']' upon syserr
           modify f-abc value = 'x'.
           call 'guisub' using main-win
           display 'back' upon syserr
           stop run.
