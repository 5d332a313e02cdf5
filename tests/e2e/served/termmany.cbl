       identification division.
       program-id. termmany.
      * Ten thousand screens and positioned texts before the first
      * accept, or as many as SERVED_DISPLAYS says.
       data division.
       working-storage section.
       01 i pic 9(5) value 0.
       01 n pic 9(5) value 10000.
       01 count-text pic x(5) value spaces.
       01 a pic x value space.
       screen section.
       01 count-scr.
           05 line 2 col 1 value 'Count:'.
           05 line 2 col 8 pic 9(5) from i.
       01 ask-scr.
           05 line 4 col 1 value 'Go on:'.
           05 line 4 col 8 pic x using a.
       procedure division.
           accept count-text from environment 'SERVED_DISPLAYS'.
           if count-text not = spaces
               move function numval(count-text) to n
           end-if.
           perform varying i from 1 by 1 until i > n
               display count-scr
               display i at 0301
           end-perform.
           accept ask-scr.
           stop run.
