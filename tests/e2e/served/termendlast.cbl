       identification division.
       program-id. termendlast.
      * A screen whose last item is on line 25 after the last ACCEPT:
      * the end waits for a key without a message.
       data division.
       working-storage section.
       01 nm pic x(10) value spaces.
       screen section.
       01 name-scr.
           05 line 2 col 1 value 'Name:'.
           05 line 2 col 7 pic x(10) using nm.
       01 last-scr.
           05 line 25 col 1 value 'Last line'.
       procedure division.
           accept name-scr.
           display last-scr.
           stop run.
