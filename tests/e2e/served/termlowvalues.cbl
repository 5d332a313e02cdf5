       identification division.
       program-id. termlowvalues.
      * Numeric items that hold low-values, as a record before its
      * first READ does.
       data division.
       working-storage section.
       01 rec.
           05 n pic 999.
           05 e pic 9(3).
           05 t pic x(3).
       screen section.
       01 rec-scr.
           05 line 2 col 1 value 'N:'.
           05 line 2 col 4 pic 999 from n.
           05 line 3 col 1 value 'Z:'.
           05 line 3 col 4 pic zz9 from n.
           05 line 4 col 1 value 'E:'.
           05 line 4 col 4 pic 9(3) using e.
       procedure division.
           move low-values to rec.
           display rec-scr.
           accept rec-scr.
           stop run.
