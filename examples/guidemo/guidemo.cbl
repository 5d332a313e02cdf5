      * guidemo: asks for a name in a window of the GUI syntax and shows
      * what was typed. "Greet" (or Enter) answers; "Quit", "Close" and
      * F3 (when ombrelsadis.cfg enables it) end the program.
       identification division.
       program-id. guidemo.
       environment division.
       configuration section.
       data division.
       working-storage section.
       01 key-st is special-names crt status.
           05 key-type pic x.
           05 key-code pic x comp-x.
           05 key-code-2 pic x comp-x.
       01 name-val pic x(20) value spaces.
       01 answer-val pic x(40) value spaces.
       screen section.
       01 ask-scr.
           05 label 'Your name' line 2 col 3 lines 1.
           05 name-fld entry-field line 2 col 14 lines 1 size 20
              value name-val.
           05 push-button 'Greet' exception-value 101 line 4 col 14
              size 6.
           05 push-button 'Quit' exception-value 102 col 22 size 6.
       01 answer-scr.
           05 label 'You typed' line 2 col 3 lines 1.
           05 answer-fld entry-field line 2 col 14 lines 1 size 40
              value answer-val.
           05 push-button 'Close' exception-value 102 line 4 col 14
              size 6.
       procedure division.
           display window title is 'Guidemo' size 60 lines 20.
           display ask-scr.
           accept ask-scr.
           if key-code = 102 or (key-type = '1' and key-code = 3)
               stop run
           end-if.
           inquire name-fld value in name-val.
           string 'Hello, ' delimited by size
                  name-val delimited by '  '
                  '!' delimited by size
                  into answer-val.
           display answer-scr.
           accept answer-scr.
           stop run.
