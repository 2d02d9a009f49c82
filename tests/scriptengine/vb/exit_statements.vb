' Exit of each kind; Exit For leaves a For from inside a Do.
Dim i, j
For i = 1 To 10
  If i = 3 Then Exit For
Next
Console.WriteLn "Exit For at " & i
For i = 1 To 3
  j = 0
  Do
    j = j + 1
    If j = 2 Then Exit Do
  Loop
  If i = 2 Then Exit For
Next
Console.WriteLn "Exit Do inside For: " & i & " " & j
For i = 1 To 3
  Do While True
    Exit For
  Loop
Next
Console.WriteLn "Exit For from a Do: " & i

Function F(n)
  F = "early"
  If n > 0 Then Exit Function
  F = "late"
End Function

Sub S(n)
  Console.WriteLn "S start"
  If n > 0 Then Exit Sub
  Console.WriteLn "S end"
End Sub

Console.WriteLn F(1) & " " & F(0)
S 1
S 0

' expected:
' Exit For at 3
' Exit Do inside For: 2 2
' Exit For from a Do: 1
' early late
' S start
' S start
' S end
