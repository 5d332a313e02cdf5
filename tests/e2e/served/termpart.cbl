       identification division.
       program-id. termpart.
      * DISPLAY of one group of a screen shows its texts and fields,
      * its line blanked where it says so, and nothing of the rest of
      * the screen.
       data division.
       working-storage section.
       01 a pic x value space.
       01 fa pic x(5) value 'aaaaa'.
       screen section.
       01 part-scr.
           05 grp-a.
               10 line 2 col 1 value 'Name:'.
               10 line 2 col 7 pic x(5) using fa.
               10 line 3 col 10 blank line value 'Blank'.
           05 line 4 col 1 value 'Other'.
       procedure division.
           display 'ZZZZZZZZZZZZZZZZZZZZ' at 0301.
           display grp-a.
           accept a at 1001.
           stop run.
