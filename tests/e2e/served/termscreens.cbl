       identification division.
       program-id. termscreens.
      * Several screens in one DISPLAY, each shown in turn over the one
      * before.
       data division.
       working-storage section.
       01 ans pic x value spaces.
       screen section.
       01 head-scr.
           05 line 1 col 1 value 'Schedule'.
       01 body-scr.
           05 line 3 col 1 value 'Monday'.
           05 line 4 col 1 value 'Tuesday'.
       01 foot-scr.
           05 line 3 col 1 value 'Sunday'.
           05 line 6 col 1 value 'End of week'.
       01 ans-scr.
           05 line 8 col 1 value 'OK?'.
           05 line 8 col 5 pic x using ans.
       procedure division.
           display head-scr body-scr foot-scr.
           accept ans-scr.
           display foot-scr
                   body-scr upon crt.
           accept ans-scr.
           stop run.
