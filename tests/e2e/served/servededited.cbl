       identification division.
       program-id. servededited.
      * Entries typed as edited numeric fields show them are read as
      * their numbers; one that is no number leaves its item as it was.
       data division.
       working-storage section.
       01 d pic 9(8) value 0.
       01 amt pic 9(4)v99 value 0.
       01 neg pic s9(3)v99 value 0.
       01 bad pic 9(8) value 1234.
       01 shown-amt pic 9(4).99.
       01 shown-neg pic -9(3).99.
       01 result-text pic x(50) value spaces.
       screen section.
       01 edit-scr.
           05 line 2 col 1 value 'D:'.
           05 line 2 col 4 pic 99/99/9999 using d.
           05 line 3 col 1 value 'A:'.
           05 line 3 col 4 pic zz,zz9.99 using amt.
           05 line 4 col 1 value 'N:'.
           05 line 4 col 4 pic -zz9.99 using neg.
           05 line 5 col 1 value 'B:'.
           05 line 5 col 4 pic 99/99/9999 using bad.
       01 result-scr.
           05 line 7 col 1 pic x(50) from result-text.
       procedure division.
           accept edit-scr.
           move amt to shown-amt.
           move neg to shown-neg.
           string 'Got ' d ' ' shown-amt ' ' shown-neg ' ' bad
               delimited by size into result-text.
           display result-scr.
           stop run.
