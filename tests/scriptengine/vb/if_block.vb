' Block If with ElseIf and Else, nested; Not is one operator, also in conditions.
Function Grade(n)
  If n >= 90 Then
    Grade = "A"
  ElseIf n >= 80 Then
    Grade = "B"
  ElseIf n >= 70 Then
    If n Mod 2 = 0 Then
      Grade = "C even"
    Else
      Grade = "C odd"
    End If
  Else
    Grade = "F"
  End If
End Function

Console.WriteLn Grade(95) & "," & Grade(85) & "," & Grade(72) & "," & Grade(71) & "," & Grade(10)
If Not 1 Then
  Console.WriteLn "Not 1 is -2, which is true"
End If
If Not -1 Then
  Console.WriteLn "no"
Else
  Console.WriteLn "Not -1 is 0, which is false"
End If
If False Then
End If
If True Then
  Console.WriteLn "constant condition"
End If

' expected:
' A,B,C even,C odd,F
' Not 1 is -2, which is true
' Not -1 is 0, which is false
' constant condition
