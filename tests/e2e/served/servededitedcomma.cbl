       identification division.
       program-id. servededitedcomma.
      * An edited entry of a program whose decimal point is a comma.
       environment division.
       configuration section.
       special-names.
           decimal-point is comma.
       data division.
       working-storage section.
       01 amt pic 9(4)v99 value 0.
       01 shown-amt pic 9(4),99.
       01 result-text pic x(50) value spaces.
       screen section.
       01 edit-scr.
           05 line 2 col 1 value 'A:'.
           05 line 2 col 4 pic zz.zz9,99 using amt.
       01 result-scr.
           05 line 7 col 1 pic x(50) from result-text.
       procedure division.
           accept edit-scr.
           move amt to shown-amt.
           string 'Got ' shown-amt delimited by size into result-text.
           display result-scr.
           stop run.
