       identification division.
       program-id. servednames.
      * Screen fields' names, and the screen's own, used as data: what
      * they hold before the screen is shown, after DISPLAY and after
      * ACCEPT, written to a file to compare with the run time's own.
       environment division.
       input-output section.
       file-control.
           select out-file assign to 'servednames.txt'
               organization line sequential.
       data division.
       file section.
       fd out-file.
       01 out-rec pic x(40).
       working-storage section.
       01 veic-cpf pic 9(11) value 42.
       01 veic-nome pic x(10) value 'gol'.
       screen section.
       01 scr.
           05 value 'CPF' line 2 col 3.
           05 tcpf line 2 col 10 pic 9(11) using veic-cpf.
           05 tnome line 3 col 10 pic x(10) from veic-nome.
       procedure division.
           open output out-file.
           if tcpf = zeros move 'before: zero' to out-rec
           else move 'before: not zero' to out-rec end-if.
           write out-rec.
           move scr to out-rec write out-rec.
           display scr.
           move scr to out-rec write out-rec.
           move tcpf to out-rec write out-rec.
           move tnome to out-rec write out-rec.
           accept scr.
           move scr to out-rec write out-rec.
           move tcpf to out-rec write out-rec.
           if tcpf = zeros
               move 'after: zero' to out-rec
           else
               move 'after: not zero' to out-rec
           end-if
           write out-rec.
           move veic-cpf to out-rec write out-rec.
           close out-file.
           stop run.
