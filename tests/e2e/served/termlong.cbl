       identification division.
       program-id. termlong.
      * A label longer than a short label's width.
       data division.
       working-storage section.
       01 a pic x value space.
       screen section.
       01 long-scr.
           05 line 2 col 1
               value 'A label of thirty-seven characters ok'.
           05 line 3 col 1 value 'Answer:'.
           05 line 3 col 9 pic x using a.
       procedure division.
           accept long-scr.
           stop run.
