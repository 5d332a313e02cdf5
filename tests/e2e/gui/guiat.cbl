       identification division.
       program-id. guiat.
      * Texts and fields at positions: AT with 4 and 6 digits and with
      * an item, LINE with COL, COLUMN and POSITION, literals and items;
      * a menu option read until it is 1, its message rewritten in
      * place; a name ended by F3; a blanked message and an erase;
      * columns that count characters, not bytes.
       environment division.
       configuration section.
       special-names.
           crt status is key-st.
       data division.
       working-storage section.
       01 key-st pic x(4).
       01 opc pic 9(2) value 0.
       01 tries pic 9 value 0.
       01 nome pic x(10) value 'Ann'.
       01 ln pic 9(2) value 4.
       01 cl pic 9(2) value 10.
       01 opt-at pic 9(4) value 2003.
       01 total pic s9(4) comp-5 value -12.
       01 msg pic x(20).
       01 result pic x(20).
       01 cfg-code pic 9(2) comp-x value 1.
       01 cfg-block pic x(4) value x'01310301'.
       procedure division.
           call x"AF" using cfg-code cfg-block.
           display 'Menu' at 0203.
           display 'Name:' line 4 col 3.
           display nome line ln column cl.
           display 'Count' at 005003 total at 0510.
           display 'Code' line 6 position 3 highlight.
           display 'Opção' at 0703.
           display 'x' at 0710.
           display 'Far' line 0 col 90.
           display 'Option: ' at opt-at.
           perform until opc = 1
               accept opc at 2011 with update
               if opc not = 1
                   add 1 to tries
                   string 'Try ' tries ': ' opc delimited by size
                       into msg
                   display msg at 2203
               end-if
           end-perform.
           display spaces at 2203.
           accept nome at 0410 with update.
           string 'Got ' nome(1:3) ' ' key-st(1:1)
               delimited by size into result
           display result at 2403.
           accept opc at 2011.
           display 'Done' at 0203 erase screen.
           accept opc at 0303.
           stop run.
