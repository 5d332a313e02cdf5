       identification division.
       program-id. termearly.
      * A positioned text before the program's first screen.
       data division.
       working-storage section.
       01 nm pic x(10) value spaces.
       screen section.
       01 first-scr.
           05 line 5 col 1 value 'Name:'.
           05 line 5 col 7 pic x(10) using nm.
       procedure division.
           display 'Early text' at 0201.
           display first-scr.
           accept first-scr.
           stop run.
