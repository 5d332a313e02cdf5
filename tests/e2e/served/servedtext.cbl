       identification division.
       program-id. servedtext.
      * Texts in UTF-8: labels with accents and CJK and the fields
      * after them, typed names that come back, and a field holding a
      * LOW-VALUE that the user leaves as it is. The items go to a file
      * byte for byte, and a last screen shows the names.
       environment division.
       input-output section.
       file-control.
           select items-file assign to 'servedtext.out'
               organization sequential.
       data division.
       file section.
       fd items-file.
       01 items-record pic x(10).
       working-storage section.
       01 name-in pic x(10) value spaces.
       01 city pic x(10) value spaces.
       01 low-item pic x(10) value spaces.
       01 result-text pic x(40) value spaces.
       screen section.
       01 text-scr.
           05 line 2 col 1 value 'OPÇÃO -->'.
           05 col plus 1 pic x(10) using name-in.
           05 line 3 col 1 value '日本語 ->'.
           05 col plus 1 pic x(10) using city.
           05 line 4 col 1 value 'Low ->'.
           05 col plus 1 pic x(10) using low-item.
       01 result-scr.
           05 line 6 col 1 pic x(40) from result-text.
       procedure division.
           move 'AB' to low-item(1:2)
           move low-value to low-item(3:1)
           move 'CD' to low-item(4:2)
           accept text-scr.
           open output items-file
           write items-record from name-in
           write items-record from city
           write items-record from low-item
           close items-file
           string 'Hi ' delimited by size
               name-in delimited by space
               ' ' delimited by size
               city delimited by space
               into result-text
           display result-scr.
           stop run.
