       identification division.
       program-id. servedsub.
      * Called by servedmenu; its STOP RUN ends the run unit.
       data division.
       working-storage section.
       01 answer pic x(5) value 'sub'.
       screen section.
       01 sub-scr.
           05 value 'Sub page' line 2 col 3.
           05 pic x(5) using answer line 4 col 3.
       procedure division.
           display sub-scr.
           accept sub-scr.
           if answer not = spaces
               display 'servedsub stops the run' upon syserr stop run
           end-if.
           goback.
