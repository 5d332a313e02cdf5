       identification division.
       program-id. serveddie.
      * After its first screen it calls a program that does not exist:
      * the run time ends the process with an error.
       environment division.
       configuration section.
       data division.
       working-storage section.
       01 answer pic x(10) value 'one'.
       01 missing pic x(30) value 'serveddie-no-such-program'.
       screen section.
       01 first-scr.
           05 value 'Doomed page' line 2 col 3.
           05 pic x(10) using answer line 4 col 3.
       procedure division.
           accept first-scr.
           call missing.
           display first-scr.
           accept first-scr.
           stop run.
