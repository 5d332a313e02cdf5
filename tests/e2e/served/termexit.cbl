       identification division.
       program-id. termexit.
      * EXIT PROGRAM in a program that was not called goes on, as does
      * one under IF; the program then runs off its end.
       data division.
       working-storage section.
       01 nm pic x(8) value spaces.
       screen section.
       01 first-scr.
           05 line 2 col 1 value 'Name:'.
           05 line 2 col 7 pic x(8) using nm.
       01 second-scr.
           05 line 4 col 1 value 'Again:'.
           05 line 4 col 8 pic x(8) using nm.
       procedure division.
           display first-scr.
           accept first-scr.
           exit program.
           display second-scr.
           if nm not = spaces display 'Named' at 0601 exit program
           end-if.
           accept second-scr.
           exit program.
