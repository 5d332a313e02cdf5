       identification division.
       program-id. termdepth.
      * A menu whose paragraph shows and reads it, writes how often,
      * then performs itself again: past the run time's depth of
      * PERFORMs the program fails with the menu shown.
       data division.
       working-storage section.
       01 opt pic 9 value 0.
       01 cnt pic 9(4) value 0.
       screen section.
       01 menu-scr.
           05 line 2 col 5 value 'MENU'.
           05 line 4 col 5 value '1 - Again'.
           05 line 6 col 5 value 'Option:'.
           05 line 6 col 13 pic 9 using opt.
       procedure division.
       main-para.
           perform menu-para.
           stop run.
       menu-para.
           display menu-scr.
           accept menu-scr.
           add 1 to cnt.
           display cnt at 0801.
           perform menu-para.
