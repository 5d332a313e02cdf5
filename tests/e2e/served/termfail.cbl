       identification division.
       program-id. termfail.
      * A run-time error after the program has written its page: the
      * page stays, the end's message waits for a key, then the run
      * time's error.
       data division.
       working-storage section.
       01 nm pic x(10) value spaces.
       screen section.
       01 name-scr.
           05 line 2 col 1 value 'Name:'.
           05 line 2 col 7 pic x(10) using nm.
       01 last-scr.
           05 line 4 col 1 value 'Calling PGM0'.
       procedure division.
           accept name-scr.
           display last-scr.
           call 'PGM0'.
           stop run.
