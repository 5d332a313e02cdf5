       identification division.
       program-id. servedstop.
      * Between its two screens a STOP with a literal, which waits for a
      * key, and a line on standard error.
       environment division.
       configuration section.
       data division.
       working-storage section.
       01 answer pic x(10) value 'one'.
       screen section.
       01 first-scr.
           05 value 'First page' line 2 col 3.
           05 pic x(10) using answer line 4 col 3.
       01 second-scr.
           05 value 'Second page' line 2 col 3.
           05 pic x(10) using answer line 4 col 3.
       procedure division.
           accept first-scr.
           display 'servedstop on standard error' upon syserr.
           stop 'servedstop waits for a line'.
           accept second-scr.
           stop run.
