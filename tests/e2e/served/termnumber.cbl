       identification division.
       program-id. termnumber.
      * Entries a numeric field cannot take (letters, more digits than
      * its picture holds) end no ACCEPT: the field shows its item
      * again, as a terminal, which takes no such key, does. A text
      * field accepted later in the same place takes letters.
       data division.
       working-storage section.
       01 n pic 9(3) value 5.
       01 r pic x(20) value spaces.
       01 t pic x(3) value spaces.
       screen section.
       01 num-scr.
           05 line 2 col 1 value 'N:'.
           05 line 2 col 4 pic 9(3) using n.
       01 text-scr.
           05 line 2 col 4 pic x(3) using t.
       01 got-scr.
           05 line 7 col 1 pic x(20) from r.
       procedure division.
           accept num-scr.
           string 'Got ' n delimited by size into r.
           display got-scr.
           accept text-scr.
           accept num-scr.
           stop run.
