       identification division.
       program-id. guiserve.
      * A SCREEN SECTION menu served through the server: texts that
      * start with blanks, numbers typed into numeric items (one entry
      * refused), an edited date, a key enabled between the display and
      * the accept, and a last display before the program ends.
       environment division.
       configuration section.
       special-names.
           crt status is key-st.
       data division.
       working-storage section.
       01 key-st pic x(4).
       01 qty pic 9(5) value 7.
       01 price pic s9(3)v99 value -1.5.
       01 code-val pic 9(3) value 5.
       01 today-text pic x(8) value '14122026'.
       01 price-text pic -999.99.
       01 result-text pic x(30).
       01 cfg-code pic 9(2) comp-x value 1.
       01 cfg-block pic x(4) value x'01310301'.
       screen section.
       01 menu-scr.
           05 line 2 col 1 value '          Quantity:'.
           05 line 2 col 21 pic 9(5) using qty.
           05 line 3 col 1 value '             Price:'.
           05 line 3 col 21 pic -999.99 using price.
           05 line 4 col 1 value '              Code:'.
           05 line 4 col 21 pic 9(3) using code-val.
           05 line 5 col 1 pic xx/xx/xxxx from today-text.
       01 result-scr.
           05 line 7 col 1 pic x(30) from result-text.
       procedure division.
           display menu-scr.
           call x"AF" using cfg-code cfg-block.
           accept menu-scr.
           move price to price-text
           string 'Got ' qty ' ' price-text ' ' code-val ' '
               key-st(1:1) delimited by size into result-text
           display result-scr.
           stop run.
