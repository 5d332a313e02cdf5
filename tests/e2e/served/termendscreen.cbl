       identification division.
       program-id. termendscreen.
      * A screen displayed after the last ACCEPT: the end's message
      * goes on the line after the screen's last item, which is not
      * its lowest line, and the screen stays.
       data division.
       working-storage section.
       01 nm pic x(10) value spaces.
       screen section.
       01 name-scr.
           05 line 3 col 1 value 'Third line'.
           05 line 1 col 1 value 'Name:'.
           05 line 1 col 7 pic x(10) using nm.
       procedure division.
           display name-scr.
           accept name-scr.
           display name-scr.
           stop run.
