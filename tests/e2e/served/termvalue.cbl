       identification division.
       program-id. termvalue.
      * Screen texts given as unquoted numbers and figurative constants.
       data division.
       working-storage section.
       01 ans pic x value spaces.
       screen section.
       01 value-scr.
           05 line 2 col 1 value 'Items:'.
           05 line 2 col 8 value 4.
           05 line 3 col 1 value 'Total:'.
           05 line 3 col 8 value 10.
           05 line 4 col 1 value '<'.
           05 value zero.
           05 value space.
           05 value quote.
           05 value zeroes.
           05 value spaces.
           05 value '>'.
           05 line 5 col 1 value is 007.
           05 line 6 col 1 value all '-'.
           05 line 8 col 1 value 'OK?'.
           05 line 8 col 5 pic x using ans.
       procedure division.
           display value-scr.
           accept value-scr.
           stop run.
