       identification division.
       program-id. termline.
      * BLANK LINE blanks the item's whole line, ERASE EOL the line
      * from the item's column on, before the item is written.
       data division.
       working-storage section.
       01 a pic x value space.
       01 nm pic x(5) value 'nnnnn'.
       screen section.
       01 line-scr.
           05 line 5 col 20 blank line value 'BL'.
           05 line 7 col 20 erase eol value 'EE'.
           05 line 9 col 20 blank line pic x(5) using nm.
           05 line 11 col 20 erase eol pic x(5) from nm.
       procedure division.
           display 'AAAAAAAAAAAAAAAAAAAAAAAAAAAAAA' at 0501.
           display 'BBBBBBBBBBBBBBBBBBBBBBBBBBBBBB' at 0701.
           display 'CCCCCCCCCCCCCCCCCCCCCCCCCCCCCC' at 0901.
           display 'DDDDDDDDDDDDDDDDDDDDDDDDDDDDDD' at 1101.
           accept a at 2001.
           display line-scr.
           accept line-scr.
           stop run.
