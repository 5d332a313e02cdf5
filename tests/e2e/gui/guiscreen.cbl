       identification division.
       program-id. guiscreen.
      * A SCREEN SECTION program: its values reach the fields, the
      * typed name comes back and is shown again in a group, which F3
      * ends, and a document is shown before the program ends.
       environment division.
       configuration section.
       special-names.
           crt status is key-st.
       data division.
       working-storage section.
       01 key-st pic x(4).
       01 name-in pic x(10) value 'Bob'.
       01 city pic x(6) value 'Oslo'.
       01 grp-val pic x(12).
       01 cfg-code pic 9(2) comp-x value 1.
       01 cfg-block pic x(4) value x'01310301'.
       screen section.
       01 main-scr.
           05 value 'Name:' line 2 col 3.
           05 pic x(10) using name-in col + 2.
           05 line 4 col 3 pic x(6) from city.
           05 line 6 col 3 button 'OK' key 13.
       01.
           05 grp.
              10 pic x(12) using grp-val line 8 col 3.
       procedure division.
           call x"AF" using cfg-code cfg-block.
           accept main-scr.
           string key-st(1:1) ' ' name-in delimited by size
               into grp-val
           display grp.
           accept grp.
           showdocument 'http://example.invalid/ombrel?x=1'
               upon parent.
           stop run.
