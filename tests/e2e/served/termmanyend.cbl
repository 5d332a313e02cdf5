       identification division.
       program-id. termmanyend.
      * Ten thousand positioned texts after the last accept: the end
      * shows the last of them once and waits for a key.
       data division.
       working-storage section.
       01 i pic 9(5) value 0.
       01 a pic x value space.
       screen section.
       01 ask-scr.
           05 line 4 col 1 value 'Go on:'.
           05 line 4 col 8 pic x using a.
       procedure division.
           accept ask-scr.
           perform varying i from 1 by 1 until i > 10000
               display i at 0301
           end-perform.
           stop run.
