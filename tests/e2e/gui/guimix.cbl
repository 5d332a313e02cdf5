       identification division.
       program-id. guimix.
      * A screen displayed, a message put on it at a position, then the
      * screen accepted: the message shows on the page where the user
      * types. A trace with no position goes to the program's output.
       environment division.
       configuration section.
       special-names.
           crt status is key-st.
       data division.
       working-storage section.
       01 key-st pic x(4).
       01 nome pic x(10) value 'Ann'.
       01 greeting pic x(20).
       screen section.
       01 form-scr.
           05 value 'Name:' line 2 col 3.
           05 pic x(10) using nome line 2 col 10.
           05 line 4 col 3 button 'OK' key 13.
       procedure division.
           display form-scr.
           display 'Record saved' at 0603.
           accept form-scr.
           display 'mix trace ' nome.
           string 'Hi ' nome delimited by size into greeting
           display greeting at 0603.
           accept form-scr.
           stop run.
