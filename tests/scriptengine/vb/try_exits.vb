' Leaving a Try by Exit: out of a Catch the exception handling ends first; out of a protected part
' the Finally statements run first.
Dim i, log
log = ""
For i = 1 To 5
  Try
    If i = 2 Then Throw New Exception("x")
    log = log & i
  Catch
    log = log & "c"
    Exit For
  End Try
Next
Console.WriteLn "Exit For out of Catch: " & log & " i=" & i
log = ""
For i = 1 To 5
  Try
    log = log & i
    If i = 3 Then Exit For
  Finally
    log = log & "f"
  End Try
Next
Console.WriteLn "Exit For through Finally: " & log & " i=" & i

Function Early()
  Try
    Early = "from try"
    Exit Function
  Finally
    Console.WriteLn "finally before the return"
  End Try
  Early = "never"
End Function

Console.WriteLn Early()
Do
  Try
    Exit Do
  Finally
    Console.WriteLn "finally on Exit Do"
  End Try
Loop
For i = 1 To 2
  Try
    Throw New Exception("round " & i)
  Catch e As Exception
    Console.WriteLn e.Message
    If i = 1 Then Exit For
  End Try
Next
Try
  Throw New Exception("handled afresh after an Exit")
Catch e As Exception
  Console.WriteLn e.Message
End Try

' expected:
' Exit For out of Catch: 1c i=2
' Exit For through Finally: 1f2f3f i=3
' finally before the return
' from try
' finally on Exit Do
' round 1
' handled afresh after an Exit
