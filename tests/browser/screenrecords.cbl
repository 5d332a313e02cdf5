       identification division.
       program-id. screenrecords.
      * One record per ACCEPT: the key that ended it and the two fields
      * typed, thirty times; what a person types ahead must land in the
      * right ACCEPT's fields, as on a terminal.
       environment division.
       configuration section.
       special-names.
           crt status is key-st.
       input-output section.
       file-control.
           select records-out assign to 'screenrecords.txt'
               organization is line sequential.
       data division.
       file section.
       fd records-out.
       01 record-out pic x(40).
       working-storage section.
       01 key-st pic 9(4) value 0.
       01 entry-no pic 99 value 0.
       01 first-in pic x(8).
       01 second-in pic x(8).
       screen section.
       01 entry-scr.
           05 blank screen.
           05 line 1 col 1 value 'Entry'.
           05 line 1 col 7 pic 99 from entry-no.
           05 line 3 col 1 value 'First:'.
           05 line 3 col 9 pic x(8) using first-in.
           05 line 4 col 1 value 'Second:'.
           05 line 4 col 9 pic x(8) using second-in.
       procedure division.
           open output records-out
           perform 30 times
               add 1 to entry-no
               move spaces to first-in second-in
               accept entry-scr
               move spaces to record-out
               string entry-no ' ' key-st ' [' first-in '] ['
                      second-in ']' delimited by size into record-out
               write record-out
           end-perform
           close records-out
           stop run.
