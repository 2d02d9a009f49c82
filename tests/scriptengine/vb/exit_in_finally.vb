' Exit Sub inside a Finally block is a run-time error, at the Try.
Sub P
  Try
    Console.WriteLn "body"
  Finally
    Console.WriteLn "finally"
    Exit Sub
  End Try
End Sub

P
Console.WriteLn "never"

' expected:
' body
' finally
' Line: 3, Char: 5: Cannot BREAK, CONTINUE or EXIT out of a FINALLY clause
