       identification division.
       program-id. servedmenu.
      * Calls servedsub, whose STOP RUN ends the run unit: the menu's
      * second page never comes.
       data division.
       working-storage section.
       01 choice pic x value '1'.
       screen section.
       01 menu-scr.
           05 value 'Menu page' line 2 col 3.
           05 pic x using choice line 4 col 3.
       01 again-scr.
           05 value 'Menu again' line 2 col 3.
       procedure division.
           display menu-scr. accept menu-scr.
           call 'servedsub'.
           display 'servedmenu goes on after its call' upon syserr.
           display again-scr accept again-scr.
           stop run.
