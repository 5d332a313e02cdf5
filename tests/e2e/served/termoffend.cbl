       identification division.
       program-id. termoffend.
      * A message written after the last ACCEPT by a program that runs
      * off its end stays until a key.
       data division.
       working-storage section.
       01 nm pic x(5) value 'abc'.
       screen section.
       01 name-scr.
           05 line 2 col 1 value 'Name:'.
           05 line 2 col 7 pic x(5) using nm.
       procedure division.
           accept name-scr.
           display 'DADOS GRAVADOS' at 1030.
