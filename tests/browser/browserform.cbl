       identification division.
       program-id. browserform.
      * A character-screen form for the browser tests: two typed fields
      * and a SECURE one; F3 asks again, Enter saves and ends.
       environment division.
       configuration section.
       special-names.
           crt status is key-st.
       data division.
       working-storage section.
       01 key-st pic 9(4) value 0.
       01 owner pic x(20) value spaces.
       01 plate pic x(8) value spaces.
       01 pin pic x(6) value spaces.
       01 pin-text pic x(9) value spaces.
       01 result-text pic x(60) value spaces.
       screen section.
       01 form-scr.
           05 line 1 col 1 value 'VEHICLE REGISTRATION'.
           05 line 3 col 1 value 'Owner:'.
           05 line 3 col 10 pic x(20) using owner.
           05 line 4 col 1 value 'Plate:'.
           05 line 4 col 10 pic x(8) using plate.
           05 line 5 col 1 value 'PIN:'.
           05 line 5 col 10 pic x(6) using pin secure.
           05 line 7 col 1 value 'Enter saves, F3 checks the key'.
       01 result-scr.
           05 line 9 col 1 pic x(60) from result-text.
       procedure division.
           accept form-scr.
           if key-st = 1003
               move 'F3 PRESSED' to result-text
               display result-scr
               accept form-scr
           end-if.
           if pin = '4711'
               move 'PIN OK' to pin-text
           else
               move 'PIN WRONG' to pin-text
           end-if.
           move spaces to result-text.
           string 'SAVED ' delimited by size
                  plate delimited by space
                  ' FOR ' delimited by size
                  owner delimited by '  '
                  ' ' delimited by size
                  pin-text delimited by size
               into result-text.
           display result-scr.
           stop run.
