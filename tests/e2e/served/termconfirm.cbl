       identification division.
       program-id. termconfirm.
      * A form, then a confirmation asked at a position while the
      * form's texts and values stay.
       data division.
       working-storage section.
       01 nm pic x(10) value spaces.
       01 city pic x(10) value 'Porto'.
       01 ok pic x value space.
       screen section.
       01 form-scr.
           05 line 2 col 1 value 'Name:'.
           05 line 2 col 8 pic x(10) using nm.
           05 line 3 col 1 value 'City:'.
           05 line 3 col 8 pic x(10) using city.
       procedure division.
           display form-scr.
           accept form-scr.
           display 'Are the values correct? Y/N' at 2001.
           accept ok at 2029.
           stop run.
