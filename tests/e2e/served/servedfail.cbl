       identification division.
       program-id. servedfail.
      * A menu in a loop of screens under CRT STATUS: option 2 calls a
      * program that does not exist, and the run time ends the process
      * with its error.
       environment division.
       configuration section.
       special-names.
           crt status is key-st.
       data division.
       working-storage section.
       01 key-st pic 9(4) value 0.
       01 opt pic 9 value 0.
       01 missing pic x(30) value 'servedfail-no-such-program'.
       screen section.
       01 menu-scr.
           05 line 2 col 3 value 'Failing menu'.
           05 line 4 col 3 value '1 - Again'.
           05 line 5 col 3 value '2 - Missing program'.
           05 line 7 col 3 value 'Option:'.
           05 line 7 col 11 pic 9 using opt.
       procedure division.
           perform until key-st = 1001
               display menu-scr
               accept menu-scr
               if opt = 2
                   call missing
               end-if
           end-perform.
           stop run.
