       identification division.
       program-id. termleftover.
      * A DISPLAY AT over the line of an ACCEPT AT: what it does not
      * cover of the question and the answer stays, as it does of a
      * text that a field accepted inside it blanked in part.
       data division.
       working-storage section.
       01 resp pic x value space.
       01 nm pic x(20) value spaces.
       procedure division.
           display 'OS DADOS ESTAO CORRETOS ? S/N ?' at 2001.
           accept resp at 2033.
           display 'DADOS GRAVADOS' at 2001.
           display 'A LONG TEXT ON LINE TEN THAT GOES ON' at 1001.
           accept nm at 1005.
           display 'XY' at 1001.
           stop run.
