       identification division.
       program-id. termsaved.
      * A message written after the last ACCEPT stays until a key.
       data division.
       working-storage section.
       01 nm pic x(5) value 'abc'.
       screen section.
       01 name-scr.
           05 line 2 col 1 value 'Name:'.
           05 line 2 col 7 pic x(5) using nm.
       procedure division.
           accept name-scr.
           display 'SAVED' at 0402.
           stop run.
