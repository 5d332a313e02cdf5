       identification division.
       program-id. termsecure.
      * A SECURE field shows asterisks; what is typed reaches the
      * program only.
       data division.
       working-storage section.
       01 pw pic x(8) value 'Pa55wd'.
       01 nm pic x(4) value 'joe'.
       screen section.
       01 login-scr.
           05 line 2 col 1 value 'PW:'.
           05 line 2 col 5 pic x(8) using pw secure.
           05 line 3 col 1 value 'ID:'.
           05 line 3 col 5 pic x(4) using nm.
       procedure division.
           accept login-scr.
           if pw = 'Pa55wd'
               display 'KEPT' at 1001
           else
               display 'CHANGED' at 1001
           end-if.
           accept login-scr.
           if pw = 'S3cr3tX'
               display 'NEW' at 1101
           else
               display 'OLD' at 1101
           end-if.
           stop run.
