       identification division.
       program-id. termmenu.
      * A menu, an option it does not know, a message, and the menu
      * accepted again under the message.
       data division.
       working-storage section.
       01 opt pic 9 value 0.
       screen section.
       01 menu-scr.
           05 line 2 col 5 value 'MENU'.
           05 line 4 col 5 value '1 - First'.
           05 line 5 col 5 value '2 - Second'.
           05 line 7 col 5 value 'Option:'.
           05 line 7 col 13 pic 9 using opt.
       01 invalid-scr.
           05 line 9 col 5 value 'INVALID OPTION'.
       procedure division.
           display menu-scr.
           accept menu-scr.
           perform until opt = 1 or opt = 2
               display invalid-scr
               accept menu-scr
           end-perform.
           stop run.
