       identification division.
       program-id. servedscreen.
      * A screen statement that the preprocessor never sees, from a
      * copy book, is left to the run time, whose own screen fails.
       data division.
       working-storage section.
       01 answer pic x(10) value 'one'.
       screen section.
       01 first-scr.
           05 value 'Screen page' line 2 col 3.
           05 pic x(10) using answer line 4 col 3.
       procedure division.
           accept first-scr.
           copy "servedscreen.cpy".
           accept first-scr.
           stop run.
