       identification division.
       program-id. termsignentry.
      * An amount without a sign under DECIMAL-POINT IS COMMA: an entry
      * with a minus sign leaves the ACCEPT waiting, the field shows the
      * amount again.
       environment division.
       configuration section.
       special-names.
           decimal-point is comma.
       data division.
       working-storage section.
       01 amount pic 9(5)v99 value 12,5.
       screen section.
       01 amount-scr.
           05 line 2 col 1 value 'Amount:'.
           05 line 2 col 9 pic zz.zz9,99 using amount.
       procedure division.
           accept amount-scr.
           stop run.
