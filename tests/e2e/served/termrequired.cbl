       identification division.
       program-id. termrequired.
      * Enter on an empty REQUIRED field does not end the ACCEPT.
       data division.
       working-storage section.
       01 rq pic x(3).
       01 o pic x(3).
       screen section.
       01 ask-scr.
           05 line 2 col 1 value 'R:'.
           05 line 2 col 4 pic x(3) using rq required.
           05 line 3 col 1 value 'O:'.
           05 line 3 col 4 pic x(3) using o.
       procedure division.
           accept ask-scr.
           display 'GOT ' rq at 0501.
           accept ask-scr.
           stop run.
