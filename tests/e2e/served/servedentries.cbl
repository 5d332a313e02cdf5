       identification division.
       program-id. servedentries.
      * Numeric entries read by their fields' pictures: an entry its
      * item cannot take ends no ACCEPT; one typed in the picture's
      * shape is placed group by group.
       data division.
       working-storage section.
       01 d pic 9(8) value 0.
       01 amt pic 9(4)v99 value 0.
       01 q pic 9(3) value 7.
       01 shown-amt pic 9(4).99.
       01 r pic x(40) value spaces.
       screen section.
       01 entry-scr.
           05 line 2 col 1 value 'D:'.
           05 line 2 col 4 pic 99/99/9999 using d.
           05 line 3 col 1 value 'A:'.
           05 line 3 col 4 pic zz,zz9.99 using amt.
       01 got-scr.
           05 line 7 col 1 pic x(40) from r.
       procedure division.
           accept entry-scr.
           display 'Q:' at 0501.
           accept q at 0504 with update.
           move amt to shown-amt.
           string 'Got ' d ' ' shown-amt ' ' q
               delimited by size into r.
           display got-scr.
           accept entry-scr.
           stop run.
