       identification division.
       program-id. termendlow.
      * A screen whose last item is on line 24 after the last ACCEPT:
      * the end's message takes line 25; a text over the message's
      * line keeps what the message does not cover.
       data division.
       working-storage section.
       01 nm pic x(10) value spaces.
       screen section.
       01 name-scr.
           05 line 2 col 1 value 'Name:'.
           05 line 2 col 7 pic x(10) using nm.
       01 low-scr.
           05 line 25 col 1 value
              'A text on the last line that goes past the message end'.
           05 line 24 col 1 value 'Line 24'.
       procedure division.
           accept name-scr.
           display low-scr.
           stop run.
