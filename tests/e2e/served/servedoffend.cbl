       identification division.
       program-id. servedoffend.
      * Its last paragraph has no STOP RUN: the program ends after it,
      * as the run time ends a program that runs off its end.
       data division.
       working-storage section.
       01 answer pic x(10) value 'one'.
       screen section.
       01 last-scr.
           05 value 'Last page' line 2 col 3.
           05 pic x(10) using answer line 4 col 3.
       procedure division.
       main-para.
           display last-scr.
           accept last-scr.
       last-para.
           display 'servedoffend runs off its end' upon syserr.
