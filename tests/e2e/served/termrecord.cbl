       identification division.
       program-id. termrecord.
      * Numeric items that hold no number yet: a file's record before
      * its first READ holds LOW-VALUES; working storage set to
      * LOW-VALUES and to spaces.
       environment division.
       input-output section.
       file-control.
           select vehicles assign to 'termrecord.dat'
               organization is line sequential.
       data division.
       file section.
       fd vehicles.
       01 vehicle.
           05 make-code pic 999.
           05 model-year pic 9(4).
           05 price pic 9(5)v99.
       working-storage section.
       01 ws-rec.
           05 ws-low pic 999.
           05 ws-spaces pic 9(3).
       screen section.
       01 vehicle-scr.
           05 line 2 col 1 value 'Make:'.
           05 line 2 col 8 pic 999 using make-code.
           05 line 2 col 14 value 'Year:'.
           05 line 2 col 20 pic 9(4) from model-year.
           05 line 3 col 1 value 'Price:'.
           05 line 3 col 8 pic 9(5)v99 from price.
           05 line 4 col 1 value 'Low:'.
           05 line 4 col 8 pic 999 using ws-low.
           05 line 5 col 1 value 'Blank:'.
           05 line 5 col 8 pic 999 from ws-spaces.
       procedure division.
           move low-values to ws-rec
           move spaces to ws-rec(4:3)
           display vehicle-scr
           accept vehicle-scr
           stop run.
