       identification division.
       program-id. termsign.
      * A field with BLANK WHEN ZERO shows blanks for zero; one with
      * SIGN LEADING SEPARATE shows its sign before the digits.
       data division.
       working-storage section.
       01 qty pic 9(3) value 0.
       01 bal pic s9(3) value -12.
       01 cnt pic 9(3) value 0.
       01 a pic x value space.
       screen section.
       01 sign-scr.
           05 line 2 col 1 value 'QTY'.
           05 line 2 col 6 pic zz9 using qty blank when zero.
           05 line 3 col 1 value 'BAL'.
           05 line 3 col 6 pic s999 from bal sign leading separate.
           05 line 5 col 1 value 'CNT'.
           05 line 5 col 6 pic 9(3) from cnt blank when zero.
           05 line 4 col 1 value 'OK?'.
           05 line 4 col 6 pic x using a.
       procedure division.
           display sign-scr.
           accept sign-scr.
           add 5 to qty.
           subtract 30 from bal.
           display sign-scr.
           accept sign-scr.
           stop run.
