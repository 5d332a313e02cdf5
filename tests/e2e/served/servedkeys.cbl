       identification division.
       program-id. servedkeys.
      * The key that ended an accept in a four-digit CRT STATUS and
      * through ESCAPE KEY, and numbers too long for their pictures,
      * which leave their items as they were.
       environment division.
       configuration section.
       special-names.
           crt status is key-st.
       data division.
       working-storage section.
       01 key-st pic 9(4) value 9999.
       01 esc-key pic 99 value 99.
       01 qty pic 9(5) value 7.
       01 small-num pic 9(3) value 5.
       01 result-text pic x(40) value spaces.
       screen section.
       01 key-scr.
           05 line 2 col 1 value 'Qty:'.
           05 line 2 col 10 pic 9(5) using qty.
           05 line 3 col 1 value 'Small:'.
           05 line 3 col 10 pic -zz9 using small-num.
       01 result-scr.
           05 line 5 col 1 pic x(40) from result-text.
       procedure division.
           accept key-scr.
           accept esc-key from escape key.
           string 'Keys ' key-st ' ' esc-key ' ' qty ' ' small-num
               delimited by size into result-text
           display result-scr.
           stop run.
