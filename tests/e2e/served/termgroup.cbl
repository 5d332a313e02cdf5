       identification division.
       program-id. termgroup.
      * One group accepted while the other group's fields are shown.
       data division.
       working-storage section.
       01 fa pic x(5) value 'aaaaa'.
       01 fb pic x(5) value 'bbbbb'.
       screen section.
       01 two-scr.
           05 grp-a.
               10 line 2 col 1 value 'A:'.
               10 line 2 col 4 pic x(5) using fa.
           05 grp-b.
               10 line 4 col 1 value 'B:'.
               10 line 4 col 4 pic x(5) using fb.
       procedure division.
           display two-scr.
           accept grp-b.
           accept grp-a.
           stop run.
