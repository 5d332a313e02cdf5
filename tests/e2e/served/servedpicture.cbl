       identification division.
       program-id. servedpicture.
      * Edited pictures with commas and periods, on an unnamed and a
      * named field, after DISPLAYs at a position: each field is as
      * wide as its picture, and the program goes on past them.
       data division.
       working-storage section.
       77 qty pic 9(5) value 12345.
       01 amount pic 9(6)v99 value 1234.5.
       01 erro pic xx value '35'.
       01 said pic x(12) value spaces.
       screen section.
       01 pic-scr.
           05 value 'Pictures' line 1 col 3.
           05 line 2 column 10 pic zz,zz9 using qty.
           05 f-amount line 3 column 10 pic zzz,zz9.99 using amount.
           05 line 4 column 10 pic x(12) from said.
       procedure division.
           if erro = "35"
               display "FILE CREATED" at 2003
           else
               display "OPEN ERROR" at 2003
           end-if.
           DISPLAY"     " AT 2003.
           move "went on" to said.
           accept pic-scr.
           stop run.
