       identification division.
       program-id. termnow.
      * An ACCEPT shows the values its items hold at that moment, not
      * those of the last DISPLAY.
       data division.
       working-storage section.
       01 choice pic 9 value 1.
       01 note pic x(8) value 'first'.
       screen section.
       01 menu-scr.
           05 line 2 col 1 value 'Choice:'.
           05 line 2 col 9 pic 9 using choice.
           05 line 3 col 1 pic x(8) from note.
       procedure division.
           display menu-scr.
           move 0 to choice.
           move 'second' to note.
           accept menu-scr.
           if choice = 0
               display 'Choose 1, 2 or 3' at 0501
           else
               display 'Form' at 0501
           end-if.
           move 'third' to note.
           accept menu-scr.
           stop run.
