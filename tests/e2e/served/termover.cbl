       identification division.
       program-id. termover.
      * A screen written over part of another: it replaces only what
      * it covers.
       data division.
       working-storage section.
       01 a pic x value space.
       screen section.
       01 wide-scr.
           05 line 2 col 1 value 'AAAAAAAAAAAAAAAAAAAA'.
           05 line 4 col 1 value 'CCCCCCCCCCCCCCCCCCCC'.
       01 over-scr.
           05 line 2 col 5 value 'bbb'.
           05 line 4 col 3 value 'Answer:'.
           05 line 4 col 11 pic x using a.
       procedure division.
           display wide-scr.
           display over-scr.
           accept over-scr.
           stop run.
