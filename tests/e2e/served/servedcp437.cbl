       identification division.
       program-id. servedcp437.
      * A program in code page 437: its accented letters and every box
      * character reach the client, and typed letters come back.
       data division.
       working-storage section.
       01 name-in pic x(10) value spaces.
       01 result-text pic x(20) value spaces.
       screen section.
       01 cp-scr.
           05 line 2 col 1 value '€‚ƒ„…†‡ˆ‰Š‹Œ‘’“”•–—˜™š'.
           05 line 3 col 1 value '°±²³´µ¶·¸¹º»¼½¾¿ÀÁÂÃÄÅÆÇ'.
           05 line 4 col 1 value 'ÈÉÊËÌÍÎÏĞÑÒÓÔÕÖ×ØÙÚÛÜİŞß'.
           05 line 5 col 1 pic x(10) using name-in.
       01 result-scr.
           05 line 7 col 1 pic x(20) from result-text.
       procedure division.
           accept cp-scr.
           string 'Hi ' name-in delimited by size into result-text
           display result-scr.
           stop run.
