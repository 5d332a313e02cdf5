       identification division.
       program-id. termendcell.
      * The end's message over a line longer than it: the cell after
      * the message is blanked, the rest of the line stays.
       data division.
       working-storage section.
       01 nm pic x(10) value spaces.
       screen section.
       01 name-scr.
           05 line 2 col 1 value 'Name:'.
           05 line 2 col 7 pic x(10) using nm.
           05 line 6 col 1 value 'ABCDEFGHIJKLMNOPQRSTUVWXYZ'.
           05 line 6 col 27 value 'abcdefghijklmnopqrstuvwxyz'.
       01 last-scr.
           05 line 5 col 1 value 'Done.'.
       procedure division.
           display name-scr.
           accept name-scr.
           display last-scr.
           stop run.
