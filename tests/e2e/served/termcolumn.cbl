       identification division.
       program-id. termcolumn.
      * COLUMN PLUS n after a text and after a field, n = 1, 2 and 3,
      * and LINE PLUS.
       data division.
       working-storage section.
       01 a pic x(3) value 'XYZ'.
       01 w pic x(2) value 'qq'.
       screen section.
       01 plus-scr.
           05 line 2 col 1 value 'AB'.
           05 column plus 1 pic x(3) from a.
           05 line 3 col 1 value 'AB'.
           05 col plus 2 pic x(3) from a.
           05 line 4 col 1 value 'AB'.
           05 col + 3 pic x(3) from a.
           05 line 5 col 1 pic x(2) from w.
           05 col plus 1 value 'T1'.
           05 line 6 col 1 pic x(2) from w.
           05 col plus 2 value 'T2'.
           05 line 7 col 1 pic x(2) from w.
           05 col plus 3 value 'T3'.
           05 line 8 col 1 pic x(2) using w.
           05 col plus 2 value 'U2'.
           05 line plus 2 col 1 value 'LP'.
       procedure division.
           accept plus-scr.
           stop run.
