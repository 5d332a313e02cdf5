       identification division.
       program-id. termendblank.
      * A screen with BLANK SCREEN after the last ACCEPT: the end's
      * message goes on the line after its text.
       data division.
       working-storage section.
       01 nm pic x(10) value spaces.
       screen section.
       01 name-scr.
           05 line 5 col 1 value 'Name:'.
           05 line 5 col 7 pic x(10) using nm.
       01 bye-scr.
           05 blank screen.
           05 line 3 col 10 value 'Bye'.
       procedure division.
           accept name-scr.
           display bye-scr.
           stop run.
